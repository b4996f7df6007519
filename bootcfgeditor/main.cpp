// BootCfgEditor: the editor of the computer module's configuration block. With a command line it
// runs that file as a batch of configuration commands (the device applies
// "\FlashDisk\Plimso\config.txt" so at start); without one it opens the editing dialog.
#include "bootcfgeditor/BatchFile.h"
#include "bootcfgeditor/ConfigBlock.h"
#include "bootcfgeditor/Console.h"
#include "bootcfgeditor/EditorDialog.h"
#include "bootcfgeditor/ModuleHal.h"
#include "common/Format.h"

#include <windows.h>

#include <string>

#ifndef BOOTCFG_MAC_PREFIX
#error "BOOTCFG_MAC_PREFIX: the module maker's MAC prefix is a build setting"
#endif

namespace {

// Line ends as the text stream takes them: each "\n" reaches the user as CR LF.
const wchar_t kBatchHelp[] = L"Config Block Editor batch processing. The following commands are "
                             L"available\n"
                             L"  setconfig\n"
                             L"  saveconfig\n"
                             L"  clearconfig\n"
                             L"  # or ;  at line start = comment\n\n";
const wchar_t kPressEnter[] = L"\npress ENTER to end application...\n";

// Prints only on failure; the user confirms the message before the program ends.
int RunBatchMode(bootcfg::ConfigBlock& block, const wchar_t* path)
{
    const int result = RunBatchFile(block, path);
    if (result == 0)
        return 0;
    if (result == kBatchNotOpened) {
        ConsoleWrite(std::wstring(L"File \"") + path + L"\" not found.\n" + kBatchHelp);
    } else {
        wchar_t text[64];
        FormatText(text, V2_COUNT_OF(text), L"Error while processing batch file (line %d)", result);
        ConsoleWrite(text);
    }
    ConsoleWrite(kPressEnter);
    WaitForEnter();
    return result;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    static ModuleHal hal;
    static bootcfg::ConfigBlock block(hal, BOOTCFG_MAC_PREFIX);
    block.DetectProcessor();
    block.LoadAllSections();
    // The whole command line, unchanged, is the batch file's path.
    if (commandLine == NULL || commandLine[0] == L'\0')
        return Dialog_EditConfigBlock(instance, block);
    return RunBatchMode(block, commandLine);
}
