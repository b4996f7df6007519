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

// The end of a section token: the "." of its field, or the line end.
bool EndsSection(char c)
{
    return c == '.' || c == '\r' || c == '\n';
}

// The run of characters from p up to the first one stop() accepts; false when it is longer than
// limit.
bool TakeToken(const char*& p, size_t limit, bool (*stop)(char), std::string* token)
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
    if (!field.Found())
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
    if (!TakeToken(p, kMaxSectionToken, EndsSection, &section))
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

namespace {

// The lines of a batch file read as bytes: every byte is a character of its line (a Ctrl-Z
// too), except the line ends "\n" and "\r\n", and a UTF-8 byte-order mark at the start, which
// an editor may have put there.
class BatchLineReader {
public:
    explicit BatchLineReader(std::FILE* file) : file_(file)
    {
        static const char kByteOrderMark[] = "\xEF\xBB\xBF";
        for (int i = 0; i < 3; ++i) {
            const int c = std::fgetc(file_);
            if (c == EOF)
                break;
            pending_.push_back(static_cast<char>(c));
            if (pending_[static_cast<size_t>(i)] != kByteOrderMark[i])
                break;
        }
        if (pending_ == kByteOrderMark)
            pending_.clear();
    }

    // The next line with its line end, or a piece of kBatchLineBuffer - 1 characters of a line
    // that is longer; false at the end of the file.
    bool Next(std::string* line)
    {
        line->clear();
        for (;;) {
            const int c = Get();
            if (c == EOF)
                return !line->empty();
            if (c == '\n') {
                line->push_back('\n');
                return true;
            }
            if (c == '\r' && Peek() == '\n') {
                line->push_back('\r'); // the line end follows with the next character
                continue;
            }
            if (line->size() == kBatchLineBuffer - 1) {
                pending_.insert(pending_.begin(), static_cast<char>(c)); // the next piece
                return true;
            }
            line->push_back(static_cast<char>(c));
        }
    }

private:
    int Get()
    {
        if (pending_.empty())
            return std::fgetc(file_);
        const unsigned char c = static_cast<unsigned char>(pending_[0]);
        pending_.erase(pending_.begin());
        return c;
    }

    int Peek()
    {
        if (!pending_.empty())
            return static_cast<unsigned char>(pending_[0]);
        const int c = std::fgetc(file_);
        if (c != EOF)
            pending_.push_back(static_cast<char>(c));
        return c;
    }

    std::FILE* file_;
    std::string pending_; // bytes read ahead, taken before the file's next ones
};

} // namespace

int RunBatch(ConfigBlock& block, std::FILE* file)
{
    BatchLineReader reader(file);
    std::string line;
    int number = 0;
    while (reader.Next(&line)) {
        ++number;
        if (!RunBatchLine(block, line.c_str()))
            return number;
    }
    return 0;
}

} // namespace bootcfg
