// The console of batch mode: texts for the user and the wait for ENTER, through the C runtime's
// standard streams (the device has no console API; its shell, or SetStdioPathW, decides where
// the streams lead).
#pragma once

#include <string>

// Writes wide text to the standard output and flushes it. The stream is in text mode: a line end
// is written as "\n", which the runtime puts out as CR LF.
void ConsoleWrite(const std::wstring& text);

// Returns when the user presses ENTER: at the first line end read from the standard input, or at
// once when the input is closed or absent.
void WaitForEnter();
