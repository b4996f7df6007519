#include "bootcfgeditor/Console.h"

#include <cstdio>
#include <cwchar>

void ConsoleWrite(const std::wstring& text)
{
    std::fputws(text.c_str(), stdout);
    std::fflush(stdout);
}

void WaitForEnter()
{
    for (;;) {
        const std::wint_t c = std::fgetwc(stdin);
        if (c == WEOF || c == L'\n' || c == L'\r')
            return;
    }
}
