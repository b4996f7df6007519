// What every stand-in does first: note in the device's record how it was started.
#pragma once

#include "platform/SimRecord.h"

#include <windows.h>

inline void RecordStart(const wchar_t* commandLine)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    sim::Record(L"start %ls %ls", self, commandLine);
}
