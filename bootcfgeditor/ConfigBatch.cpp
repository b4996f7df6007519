#include "bootcfgeditor/ConfigBatch.h"

namespace bootcfg {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char* SkipBlanks(const char* p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

// The run of characters from p up to the first one stop() accepts; false when it is longer than
// limit.
template <typename Stop> bool TakeToken(const char*& p, size_t limit, Stop stop, std::string* token)
{
    const char* start = p;
    while (*p != '\0' && !stop(*p))
        ++p;
    if (static_cast<size_t>(p - start) > limit)
        return false;
    token->assign(start, p);
    return true;
}

bool SameWord(const std::string& word, const char* command)
{
    size_t i = 0;
    for (; command[i] != '\0' && i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != command[i])
            return false;
    }
    return command[i] == '\0' && i == word.size();
}

bool SetConfig(ConfigBlock& block, const BatchLine& line)
{
    const ConfigSection* section = block.FindSection(line.section);
    if (!section)
        return false;
    // A batch reaches every field, those hidden on this processor and the reserved ones too.
    const FieldRef field = block.FindField(*section, line.field, FieldChoice::All);
    if (!field)
        return false;
    return block.SetFieldFromText(*section, field, line.value) == SetResult::Ok;
}

} // namespace

BatchLine SplitBatchLine(const char* text)
{
    BatchLine line;
    const char* p = SkipBlanks(text);
    if (!TakeToken(p, kMaxCommandToken, IsBlank, &line.command))
        return line;
    p = SkipBlanks(p);
    std::string section;
    if (!TakeToken(
            p, kMaxSectionToken, [](char c) { return c == '.' || c == '\r' || c == '\n'; },
            &section))
        return line;
    line.section = section;
    p = SkipBlanks(p);
    std::string field;
    if (!TakeToken(p, kMaxFieldToken, IsBlank, &field))
        return line;
    if (!field.empty())
        line.field = field.substr(1);
    p = SkipBlanks(p);
    TakeToken(p, kMaxValueToken, IsBlank, &line.value);
    return line;
}

bool RunBatchLine(ConfigBlock& block, const char* text)
{
    const BatchLine line = SplitBatchLine(text);
    if (line.command.empty() || line.command[0] == '#' || line.command[0] == ';')
        return true;
    if (SameWord(line.command, "setconfig"))
        return SetConfig(block, line);
    if (SameWord(line.command, "saveconfig")) {
        const ConfigSection* section = block.FindSection(line.section);
        return section && block.SaveSection(*section);
    }
    if (SameWord(line.command, "clearconfig")) {
        // Unlike the dialog, a batch erases whatever the image version.
        const ConfigSection* section = block.FindSection(line.section);
        return section && block.EraseSection(*section);
    }
    return true;
}

int RunBatch(ConfigBlock& block, std::FILE* file)
{
    char buffer[kBatchLineBuffer];
    int number = 0;
    while (std::fgets(buffer, sizeof buffer, file)) {
        ++number;
        if (!RunBatchLine(block, buffer))
            return number;
    }
    return 0;
}

} // namespace bootcfg
