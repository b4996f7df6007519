#include "service/checklist/BurnIn.h"

#include "service/resource.h"

namespace checklist {

// The order in which the items are looked at.
const int kBurnInItems[kBurnInItemCount] = {
    IDC_USB_SLAVE_PASSED,  IDC_IR_PASSED,       IDC_USB_HOST_PASSED, IDC_RESET_PASSED,
    IDC_ESC_PASSED,        IDC_SW1_PASSED,      IDC_SW2_PASSED,      IDC_REC_PASSED,
    IDC_HEADPHONES_PASSED, IDC_SPEAKERS_PASSED, IDC_MIC_PASSED,      IDC_RTC_PASSED,
    IDC_BATTERY_PASSED,    IDC_MMC_PASSED,      IDC_BT_PASSED,       IDC_CHARGING_PASSED,
};

const wchar_t kBurnInSound[] = L"\\flashdisk\\plimso\\burn.wav";
const wchar_t kUncheckedQuestion[] = L"Not all checkboxes are checked. Do you want to continue?";
const wchar_t kUncheckedCaption[] = L"Doublechecking ...";

namespace {

bool AllItemsChecked(BurnInHost& host)
{
    for (int i = 0; i < kBurnInItemCount; ++i) {
        if (!host.IsChecked(kBurnInItems[i]))
            return false;
    }
    return true;
}

} // namespace

void RunBurnInTest(BurnInHost& host)
{
    const int startCapacity = host.BatteryCapacity();
    const uint32_t startTick = host.TickCount();
    if (!AllItemsChecked(host) && !host.AskToContinue())
        return;
    host.SetVolume(kBurnInVolume);
    host.SetBrightness(kBurnInBrightness);
    try {
        for (;;) {
            host.SetSpeakerAmp(true);
            host.ForcePowerOn();
            host.PlayBurnSound();
            // Unsigned difference: right across the tick counter's wrap.
            const uint32_t elapsed = (host.TickCount() - startTick) / 1000;
            host.WriteBurnInResult(startCapacity, elapsed);
        }
    } catch (...) {
        // A failure inside the loop is its only end short of a flat battery; the form goes on.
    }
}

} // namespace checklist
