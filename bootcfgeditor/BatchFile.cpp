#include "bootcfgeditor/BatchFile.h"

#include "bootcfgeditor/ConfigBatch.h"

#include <cstdio>

int RunBatchFile(bootcfg::ConfigBlock& block, const wchar_t* path)
{
    std::FILE* file = _wfopen(path, L"rt");
    if (!file)
        return kBatchNotOpened;
    const int result = bootcfg::RunBatch(block, file);
    std::fclose(file);
    return result;
}
