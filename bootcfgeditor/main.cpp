// BootCfgEditor: the editor of the computer module's configuration block. With a command line it
// runs that file as a batch of configuration commands (the device applies
// "\FlashDisk\Plimso\config.txt" so at start); without one it opens the editing dialog.
#include "bootcfgeditor/BatchFile.h"
#include "bootcfgeditor/ConfigBlock.h"
#include "bootcfgeditor/Console.h"
#include "bootcfgeditor/EditorDialog.h"
#include "bootcfgeditor/ModuleHal.h"

#include <windows.h>

#include <cwchar>
#include <string>

#ifndef BOOTCFG_MAC_PREFIX
#error "BOOTCFG_MAC_PREFIX: the module maker's MAC prefix is a build setting"
#endif

namespace {

const wchar_t kBatchHelp[] = L"Config Block Editor batch processing. The following commands are "
                             L"available\r\n"
                             L"  setconfig\r\n"
                             L"  saveconfig\r\n"
                             L"  clearconfig\r\n"
                             L"  # or ;  at line start = comment\r\n\r\n";
const wchar_t kPressEnter[] = L"\r\npress ENTER to end application...\r\n";

// Prints only on failure; the user confirms the message before the program ends.
int RunBatchMode(bootcfg::ConfigBlock& block, const wchar_t* path)
{
    const int result = RunBatchFile(block, path);
    if (result == 0)
        return 0;
    if (result == kBatchNotOpened) {
        ConsoleWrite(std::wstring(L"File \"") + path + L"\" not found.\r\n" + kBatchHelp);
    } else {
        wchar_t text[64];
        swprintf(text, 64, L"Error while processing batch file (line %d)", result);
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
    if (commandLine == nullptr || commandLine[0] == L'\0')
        return Dialog_EditConfigBlock(instance, block);
    return RunBatchMode(block, commandLine);
}
