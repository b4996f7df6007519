#include "bootcfgeditor/BatchFile.h"

#include "bootcfgeditor/ConfigBatch.h"

#include <cstdio>

int RunBatchFile(bootcfg::ConfigBlock& block, const wchar_t* path)
{
    // Bytes, not text: in text mode a Ctrl-Z byte would end the file there.
    std::FILE* file = _wfopen(path, L"rb");
    if (!file)
        return kBatchNotOpened;
    const int result = bootcfg::RunBatch(block, file);
    std::fclose(file);
    return result;
}
