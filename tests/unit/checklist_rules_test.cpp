#include "service/checklist/BurnIn.h"
#include "service/checklist/ChecklistRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace EditRule = checklist::EditRule;

TEST(ChecklistRules, ChecklistItemsAreTheSeventeenBoxes)
{
    const int items[] = {1128, 1130, 1135, 1138, 1141, 1146, 1150, 1142, 1157,
                         1147, 1154, 1159, 1155, 1165, 1170, 1161, 1163};
    for (int id : items)
        EXPECT_TRUE(checklist::IsChecklistItem(id)) << id;
    // Buttons (including the two that count as changes by themselves) and edits are not.
    const int others[] = {1152, 1166, 1160, 1162, 1143, 1034, 1125, 1120, 1111, 0, -1};
    for (int id : others)
        EXPECT_FALSE(checklist::IsChecklistItem(id)) << id;
}

TEST(ChecklistRules, EditRules)
{
    struct Case {
        int id;
        EditRule::Value rule;
    } cases[] = {
        {1125, EditRule::StorePcbDataAndChange},
        {1137, EditRule::StorePcbDataAndChange},
        {1111, EditRule::Change},
        {1117, EditRule::Change},
        {1118, EditRule::Change},
        {1119, EditRule::Change},
        {1122, EditRule::Change},
        {1124, EditRule::Change},
        {1168, EditRule::Change},
        {1173, EditRule::Change},
        {1034, EditRule::None}, // the Bluetooth partner is not part of the report
        {1033, EditRule::None},
        {1120, EditRule::None},
        {1132, EditRule::None},
        {1139, EditRule::None},
        {1167, EditRule::None},
        {1169, EditRule::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checklist::EditRuleFor(c.id), c.rule) << c.id;
}

TEST(ChecklistRules, ChangeDateText)
{
    struct Case {
        checklist::CalendarTime time;
        const wchar_t* text;
    } cases[] = {
        {{2024, 3, 7, 9, 5, 59}, L"07/03/2024 09:05"},
        {{2031, 12, 31, 23, 59, 0}, L"31/12/2031 23:59"},
        {{2025, 10, 10, 10, 10, 10}, L"10/10/2025 10:10"},
        {{2000, 1, 1, 0, 0, 0}, L"01/01/2000 00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checklist::ChangeDateText(c.time), c.text) << c.text;
}

TEST(ChecklistRules, FillTemplateReplacesTheTemplatesTagsOnly)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* filled;
    } cases[] = {
        {L"[a]-[b]-[a]", L"x[b]y-B-x[b]y"}, // a value is never searched for tags
        {L"[c][a]", L"[c]x[b]y"},           // a tag without a value stays
        {L"[[a]]", L"[x[b]y]"},
        {L"[a", L"[a"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checklist::FillTemplate(c.text, {{L"[a]", L"x[b]y"}, {L"[b]", L"B"}}), c.filled)
            << c.text;
}

TEST(SerialNumber, Form)
{
    struct Case {
        const wchar_t* text;
        bool ok;
    } cases[] = {
        {L"VR21234", true},  {L"VR212345", true}, {L"VR2abcd", true},
        {L"VR2 - !", true}, // only the prefix is looked at
        {L"vr21234", false}, {L"Vr21234", false}, {L"VR2123456", false},
        {L"VR2123", false},  {L"XR21234", false}, {L"VR", false},
        {L"", false},        {L" VR2123", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checklist::HasSerialNumberForm(c.text), c.ok) << c.text;
}

TEST(SerialNumber, CommandTakesTheLowByteOfEachCharacter)
{
    EXPECT_EQ(checklist::SerialCommand(L"VR21234"), "SetSerial=VR21234");
    EXPECT_EQ(checklist::SerialCommand(std::wstring(L"VR2\x0141\x00E9") + L"67"),
              "SetSerial=VR2A\xE9"
              "67");
}

TEST(SerialNumber, PasswordIgnoresCase)
{
    struct Case {
        const wchar_t* typed;
        bool accepted;
    } cases[] = {
        {L"quillet", true},   {L"QUILLET", true},   {L"QuIlLeT", true}, {L"quille", false},
        {L"quillets", false}, {L"quillet ", false}, {L"", false},       {L"qu1llet", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checklist::MatchesServicePassword(c.typed, L"quillet"), c.accepted) << c.typed;
}

TEST(MemoryCard, EchoMustBeExactlyTheText)
{
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
    struct Case {
        const char* name;
        std::string data;
        bool ok;
    } cases[] = {
        {"the text", text, true},
        {"one byte short", text.substr(0, 25), false},
        {"one byte more", text + "x", false},
        {"one byte changed", "abcdefghijklmnopqrstuvwxyZ", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checklist::IsMemoryCardEcho(reinterpret_cast<const uint8_t*>(c.data.data()),
                                              c.data.size()),
                  c.ok)
            << c.name;
    EXPECT_FALSE(checklist::IsMemoryCardEcho(nullptr, 26));
}

namespace {

struct AudioFault : std::runtime_error {
    AudioFault() : std::runtime_error("fault") {}
};

// Every step of the burn-in as one line. The pass given in faultInPass (counted from 1) raises a
// failure in its step faultStep.
struct RecordingBurnIn : checklist::BurnInHost {
    std::vector<std::string> steps;
    std::map<int, bool> checked;
    bool answer = false;
    int capacity = 87;
    std::vector<uint32_t> ticks; // returned in turn; the last one repeats
    size_t nextTick = 0;
    int pass = 0;
    int faultInPass = 3;
    std::string faultStep = "play";

    void Fault(const std::string& step)
    {
        if (pass == faultInPass && step == faultStep)
            throw AudioFault();
    }
    int BatteryCapacity() override { return capacity; }
    uint32_t TickCount() override
    {
        const uint32_t t = ticks.empty() ? 0 : ticks[std::min(nextTick, ticks.size() - 1)];
        ++nextTick;
        return t;
    }
    bool IsChecked(int id) override { return checked[id]; }
    bool AskToContinue() override
    {
        steps.push_back("ask");
        return answer;
    }
    void SetVolume(int percent) override { steps.push_back("volume " + std::to_string(percent)); }
    void SetBrightness(int level) override
    {
        steps.push_back("brightness " + std::to_string(level));
    }
    void SetSpeakerAmp(bool on) override
    {
        ++pass;
        Fault("amp");
        steps.push_back(on ? "amp on" : "amp off");
    }
    void ForcePowerOn() override
    {
        Fault("power");
        steps.push_back("power on");
    }
    void PlayBurnSound() override
    {
        Fault("play");
        steps.push_back("play");
    }
    void WriteBurnInResult(int start, uint32_t elapsed) override
    {
        steps.push_back("write " + std::to_string(start) + " " + std::to_string(elapsed));
    }
    void CheckAll()
    {
        for (int id : checklist::kBurnInItems)
            checked[id] = true;
    }
};

} // namespace

TEST(BurnIn, AllSixteenTickedRunsWithoutAskingUntilAFailure)
{
    RecordingBurnIn host;
    host.CheckAll();
    host.checked[1157] = false; // the camera is not one of them
    host.ticks = {10000, 11500, 14999};
    checklist::RunBurnInTest(host);
    const std::vector<std::string> expected = {
        "volume 100", "brightness 50", "amp on", "power on",   "play",   "write 87 1",
        "amp on",     "power on",      "play",   "write 87 4", "amp on", "power on",
    };
    EXPECT_EQ(host.steps, expected);
}

TEST(BurnIn, AnyUntickedItemAsksFirst)
{
    for (int missing : checklist::kBurnInItems) {
        for (bool answer : {false, true}) {
            RecordingBurnIn host;
            host.CheckAll();
            host.checked[1157] = true;
            host.checked[missing] = false;
            host.answer = answer;
            host.faultInPass = 1;
            checklist::RunBurnInTest(host);
            const std::vector<std::string> declined = {"ask"};
            const std::vector<std::string> confirmed = {"ask", "volume 100", "brightness 50",
                                                        "amp on", "power on"};
            EXPECT_EQ(host.steps, answer ? confirmed : declined)
                << "item " << missing << (answer ? " yes" : " no");
        }
    }
}

TEST(BurnIn, AFailureInAnyStepEndsTheLoop)
{
    struct Case {
        const char* step;
        std::vector<std::string> lastSteps; // of pass 2
    } cases[] = {
        {"amp", {"write 87 0"}},
        {"power", {"write 87 0", "amp on"}},
        {"play", {"write 87 0", "amp on", "power on"}},
    };
    for (const Case& c : cases) {
        RecordingBurnIn host;
        host.CheckAll();
        host.faultInPass = 2;
        host.faultStep = c.step;
        checklist::RunBurnInTest(host);
        ASSERT_GE(host.steps.size(), c.lastSteps.size()) << c.step;
        const std::vector<std::string> tail(host.steps.end() - c.lastSteps.size(),
                                            host.steps.end());
        EXPECT_EQ(tail, c.lastSteps) << c.step;
    }
}

TEST(BurnIn, ElapsedAndStartCapacity)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> ticks;
        int capacity;
        const char* firstWrite;
    } cases[] = {
        {"whole seconds only", {5000, 5999}, 87, "write 87 0"},
        {"across the tick counter's wrap", {0xFFFFF000u, 0x00000BB8u}, 40, "write 40 7"},
        {"no battery report yet", {0, 61000}, -1, "write -1 61"},
    };
    for (const Case& c : cases) {
        RecordingBurnIn host;
        host.CheckAll();
        host.ticks = c.ticks;
        host.capacity = c.capacity;
        host.faultInPass = 2;
        checklist::RunBurnInTest(host);
        ASSERT_GE(host.steps.size(), 6u) << c.name;
        EXPECT_EQ(host.steps[5], c.firstWrite) << c.name;
    }
}

TEST(BurnIn, StartCapacityIsTakenBeforeTheQuestion)
{
    // The battery drains while the operator thinks; the file keeps what it was at the start.
    struct DrainingHost : RecordingBurnIn {
        bool AskToContinue() override
        {
            capacity = 12;
            return RecordingBurnIn::AskToContinue();
        }
    } host;
    host.answer = true;
    host.faultInPass = 2;
    checklist::RunBurnInTest(host);
    ASSERT_GE(host.steps.size(), 7u);
    EXPECT_EQ(host.steps[6], "write 87 0");
}
