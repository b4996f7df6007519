// Standard output of a simulator, shared by the console, the echoed log and the replies. On a
// terminal the line being typed is edited with readline (cursor keys, history); whatever the
// simulator prints goes above that line, which keeps what the user had typed. A status (the
// progress of a long exchange) may stand in front of the prompt, updated in place.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace simcore {

class Terminal {
public:
    // A typed line, or nothing at the end of input (Ctrl-D).
    using LineHandler = std::function<void(std::optional<std::string>)>;

    explicit Terminal(const char* prompt) : prompt_(prompt) {}
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Takes stdin, a terminal, as the console: its lines go to onLine.
    void StartConsole(LineHandler onLine);
    bool Console() const { return console_; }
    // What stdin has for the console: keys, perhaps ending a line.
    void ReadConsole();

    void PrintLine(const std::string& line);
    // Shown in front of the prompt until changed; empty: none.
    void SetStatus(const std::string& status);

private:
    static void OnLine(char* line);
    void EndConsole();

    const char* prompt_;
    bool console_ = false;
    LineHandler onLine_;
    std::string status_;
    std::string shownPrompt_;
    std::string lastLine_; // of the history, so that a repeated line is kept once
};

} // namespace simcore
