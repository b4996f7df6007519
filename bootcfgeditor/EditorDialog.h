// The editing dialog (resource 101): pick a section and a field, change values, save or erase
// sections, or run a batch file chosen with the open-file dialog.
#pragma once

#include "bootcfgeditor/ConfigBlock.h"

#include <windows.h>

// Runs the dialog until it is closed; 0 then.
int Dialog_EditConfigBlock(HINSTANCE instance, bootcfg::ConfigBlock& block);
