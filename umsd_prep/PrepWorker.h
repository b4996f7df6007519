// What the conversion's worker does, step by step: closes the device programs and the AAC
// application, copies the stick's programs into place, moves the programs and the AAC
// application to the memory card and switches the USB function driver. No platform header: the
// device is reached through PrepHost and PrepFiles.
#pragma once

#include "common/Dialect.h"

#include "common/win32/Product.h"
#include "umsd_prep/CopyEngine.h"

#include "common/Types.h"
#include <string>

namespace prep {

using win32::kProductPavo3;
using win32::kProductVorlin2;

// AAC application builds up to this one need the stick's copy of the application and its
// language libraries.
const unsigned kLastBuildToReplace = 1536;

// The folders a prepared stick carries the conversion in, the first one found is used.
extern const wchar_t* const kStickFolders[2];

// Whether a directory search finds a path (file or folder).
class PathProbe {
public:
    virtual ~PathProbe() {}
    virtual bool Exists(const std::wstring& path) = 0;
};

class PrepHost : public PathProbe {
public:
    // Starts a program with the shell's "Open" verb and no arguments; not waited for.
    virtual void StartProgram(const std::wstring& path) = 0;
    virtual bool WindowExists(const wchar_t* windowClass) = 0;
    virtual void Pause(unsigned milliseconds) = 0;
    // The progress percent the window shows.
    virtual void SetPercent(int percent) = 0;
    // The "FileVersion" text of a program's version resource, empty when it has none.
    virtual std::wstring FileVersionText(const std::wstring& path) = 0;
    // All work is done; converted is false when the device was left as it was.
    virtual void PostDone(bool converted) = 0;
};

// The stick's conversion folder, or empty when no stick carries one.
V2_NODISCARD std::wstring FindSourceFolder(PathProbe& paths);

// Starts the program when its file exists.
void RunProgram(PrepHost& host, const std::wstring& path);

// Gives a closing program up to 7.5 s: 500 ms, then again while its window is there, 15 waits
// at most.
void WaitWindowGone(PrepHost& host, const wchar_t* windowClass);

// The build number of a "FileVersion" text: the number after the last "." of the cleaned text
// ("4, 3, 4, 1536 (x)" -> 1536); 0 when there is none.
V2_NODISCARD unsigned AacBuildNumber(const std::wstring& fileVersion);

// The whole work of the worker thread, ending with PostDone.
void RunPrepWorker(PrepHost& host, PrepFiles& files, const std::wstring& source, uint32_t product);

} // namespace prep
