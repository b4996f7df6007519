#include "sim/simcore/Text.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace simcore {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendHex(std::string& out, uint8_t b)
{
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
}

} // namespace

std::string HexBytes(const uint8_t* data, size_t length)
{
    std::string out;
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i > 0)
            out += ' ';
        AppendHex(out, data[i]);
    }
    return out;
}

std::string QuotedText(const uint8_t* data, size_t length)
{
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = data[i];
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            AppendHex(out, b);
        }
    }
    out += '"';
    return out;
}

std::string TimeStamp(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    time_t seconds = system_clock::to_time_t(when);
    auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    if (ms < 0)
        ms += 1000;
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(ms));
    return text;
}

bool UnescapeText(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x')
            return false;
        int high = HexValue(text[i + 2]);
        int low = HexValue(text[i + 3]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return true;
}

bool ParseHexBytes(const std::string& text, Bytes& out)
{
    out.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0)
                return false; // a lone digit between spaces
            continue;
        }
        int v = HexValue(c);
        if (v < 0)
            return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return high < 0;
}

bool ParseHexByte(const std::string& text, uint8_t& value)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 2)
        return false;
    int v = 0;
    for (char c : digits) {
        int d = HexValue(c);
        if (d < 0)
            return false;
        v = v * 16 + d;
    }
    value = static_cast<uint8_t>(v);
    return true;
}

bool ParseMilliseconds(const std::string& text, int& ms)
{
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    ms = v;
    return true;
}

bool TextPattern::Matches(const std::string& data) const
{
    if (prefix)
        return data.compare(0, text.size(), text) == 0;
    return data == text;
}

bool ParseTextPattern(const std::string& arg, TextPattern& out)
{
    out.prefix = !arg.empty() && arg.back() == '*';
    return UnescapeText(out.prefix ? arg.substr(0, arg.size() - 1) : arg, out.text);
}

} // namespace simcore
