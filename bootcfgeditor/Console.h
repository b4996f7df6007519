// The console of batch mode: texts for the user and the wait for ENTER.
#pragma once

#include <string>

// Writes wide text to the standard output; a program started without one (from the shell or
// another program) writes to its console window, the parent's or a new one.
void ConsoleWrite(const std::wstring& text);

// Returns when the user presses ENTER. Input that is not a console is read up to its first line
// end; input that is closed or absent counts as ENTER at once.
void WaitForEnter();
