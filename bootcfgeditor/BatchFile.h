// Running a batch file by its path, for the command line and the dialog's Run Batch.
#pragma once

#include "common/Dialect.h"

#include "bootcfgeditor/ConfigBlock.h"

// The batch result: 0 when processed to its end, the failing line's number, or -1 when the file
// cannot be opened.
const int kBatchNotOpened = -1;
V2_NODISCARD int RunBatchFile(bootcfg::ConfigBlock& block, const wchar_t* path);
