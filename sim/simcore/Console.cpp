#include "sim/simcore/Console.h"

#include <cstdio>
#include <cstdlib>
#include <readline/history.h>
#include <readline/readline.h>

namespace simcore {

namespace {

// readline has one line editor per process, and its handler is a plain function.
Terminal* gConsole = nullptr;

} // namespace

Terminal::~Terminal()
{
    EndConsole();
}

void Terminal::StartConsole(LineHandler onLine)
{
    onLine_ = std::move(onLine);
    console_ = true;
    gConsole = this;
    // The process takes SIGINT and SIGTERM through its signal descriptor; readline keeps out.
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_readline_name = prompt_;
    shownPrompt_ = prompt_;
    rl_callback_handler_install(shownPrompt_.c_str(), &Terminal::OnLine);
}

void Terminal::EndConsole()
{
    if (!console_)
        return;
    rl_callback_handler_remove(); // the terminal as it was
    console_ = false;
    gConsole = nullptr;
}

void Terminal::ReadConsole()
{
    if (console_)
        rl_callback_read_char();
}

void Terminal::OnLine(char* line)
{
    Terminal* self = gConsole;
    if (!self) {
        free(line);
        return;
    }
    if (!line) {
        self->EndConsole();
        self->onLine_(std::nullopt);
        return;
    }
    std::string text = line;
    free(line);
    if (!text.empty() && text != self->lastLine_) {
        add_history(text.c_str());
        self->lastLine_ = text;
    }
    self->onLine_(text);
}

void Terminal::PrintLine(const std::string& line)
{
    if (!console_) {
        fputs(line.c_str(), stdout);
        fputc('\n', stdout);
        fflush(stdout);
        return;
    }
    // Above the line being typed: clear it, print, and draw prompt and typed text again.
    rl_clear_visible_line();
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
    rl_forced_update_display();
}

void Terminal::SetStatus(const std::string& status)
{
    if (!console_ || status == status_)
        return;
    status_ = status;
    shownPrompt_ = status.empty() ? std::string(prompt_) : status + "  " + prompt_;
    rl_clear_visible_line();
    rl_set_prompt(shownPrompt_.c_str());
    rl_forced_update_display();
}

} // namespace simcore
