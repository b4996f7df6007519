// The computer module's HAL on the simulated device. The configuration block lives in the
// module's flash, here one file per entry ("\Sim\cfgblock\<id>.bin"); the image version, the
// processor's main ID register and the physical memory pages are inputs that tests set. Every
// call is recorded as "hal ...".
#include "platform/hw.h"

#include "common/win32/Handle.h"
#include "platform/SimRecord.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace hw {

namespace {

// The largest entry the module keeps; a request beyond it is refused like any malformed one.
constexpr uint32_t kMaxEntrySize = 4096;
// Cortex-A9 of variant 1, revision 0: the computer module of the device.
constexpr long kDefaultMainId = 0x411FC090;

const wchar_t kEntryFolder[] = L"\\Sim\\cfgblock";
const wchar_t kPhysicalFolder[] = L"\\Sim\\physmem";

std::wstring EntryPath(uint32_t id)
{
    return std::wstring(kEntryFolder) + L"\\" + std::to_wstring(id) + L".bin";
}

// "cfgblock.fail.<operation> 1" fails the operation for every entry, and
// "cfgblock.fail.<operation>.<id> 1" for that entry only.
bool InjectedFailure(const wchar_t* operation, uint32_t id)
{
    wchar_t name[64];
    _snwprintf(name, 64, L"cfgblock.fail.%ls", operation);
    name[63] = 0;
    if (sim::Input(name, 0) != 0)
        return true;
    _snwprintf(name, 64, L"cfgblock.fail.%ls.%u", operation, id);
    name[63] = 0;
    return sim::Input(name, 0) != 0;
}

// The stored bytes of an entry, up to max; false when the entry is absent.
bool ReadStored(const std::wstring& path, uint32_t max, std::vector<uint8_t>* bytes)
{
    win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return false;
    bytes->assign(max, 0);
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes->data(), max, &read, nullptr))
        return false;
    bytes->resize(read);
    return true;
}

bool ValidRequest(const void* in, uint32_t inSize, bool needsBuffer)
{
    if (in == nullptr || inSize < sizeof(HalCfgBlockRequest))
        return false;
    const auto* request = static_cast<const HalCfgBlockRequest*>(in);
    return !needsBuffer ||
           (request->buffer != nullptr && request->size > 0 && request->size <= kMaxEntrySize);
}

bool CfgBlockRead(void* in, uint32_t inSize, uint32_t* returned)
{
    if (!ValidRequest(in, inSize, true)) {
        sim::Record(L"hal CfgBlockRead refused");
        return false;
    }
    const auto* request = static_cast<const HalCfgBlockRequest*>(in);
    std::vector<uint8_t> stored;
    if (InjectedFailure(L"read", request->id)) {
        sim::Record(L"hal CfgBlockRead %u %u fail", request->id, request->size);
        return false;
    }
    if (!ReadStored(EntryPath(request->id), request->size, &stored)) {
        sim::Record(L"hal CfgBlockRead %u %u absent", request->id, request->size);
        return false;
    }
    // An entry stored shorter than asked for reads with zeros after its end.
    auto* buffer = static_cast<uint8_t*>(request->buffer);
    for (uint32_t i = 0; i < request->size; ++i)
        buffer[i] = i < stored.size() ? stored[i] : 0;
    *returned = request->size;
    sim::Record(L"hal CfgBlockRead %u %u ok", request->id, request->size);
    return true;
}

bool CfgBlockWrite(void* in, uint32_t inSize, uint32_t* returned)
{
    if (!ValidRequest(in, inSize, true)) {
        sim::Record(L"hal CfgBlockWrite refused");
        return false;
    }
    const auto* request = static_cast<const HalCfgBlockRequest*>(in);
    if (InjectedFailure(L"write", request->id)) {
        sim::Record(L"hal CfgBlockWrite %u %u fail", request->id, request->size);
        return false;
    }
    // Written beside and moved over, so that an entry is either the old or the new one.
    CreateDirectoryW(kEntryFolder, nullptr);
    const std::wstring path = EntryPath(request->id);
    const std::wstring temporary = path + L".new";
    bool ok = false;
    {
        win32::UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ok = file.IsValid() &&
             WriteFile(file.Get(), request->buffer, request->size, &written, nullptr) &&
             written == request->size;
    }
    ok = ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok)
        DeleteFileW(temporary.c_str());
    sim::Record(L"hal CfgBlockWrite %u %u %ls", request->id, request->size, ok ? L"ok" : L"fail");
    if (ok)
        *returned = request->size;
    return ok;
}

bool CfgBlockErase(void* in, uint32_t inSize, uint32_t* returned)
{
    if (!ValidRequest(in, inSize, false)) {
        sim::Record(L"hal CfgBlockErase refused");
        return false;
    }
    const auto* request = static_cast<const HalCfgBlockRequest*>(in);
    if (InjectedFailure(L"erase", request->id)) {
        sim::Record(L"hal CfgBlockErase %u fail", request->id);
        return false;
    }
    // Erasing an entry that is not stored leaves it absent, which is what was asked.
    const std::wstring path = EntryPath(request->id);
    const bool ok = DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    sim::Record(L"hal CfgBlockErase %u %ls", request->id, ok ? L"ok" : L"fail");
    if (ok)
        *returned = 1;
    return ok;
}

bool ImageVersion(void* out, uint32_t outSize, uint32_t* returned)
{
    if (out == nullptr || outSize < sizeof(HalImageVersion) || sim::Input(L"image.fail", 0)) {
        sim::Record(L"hal ImageVersion fail");
        return false;
    }
    HalImageVersion version{};
    version.major = static_cast<uint32_t>(sim::Input(L"image.major", 1));
    version.minor = static_cast<uint32_t>(sim::Input(L"image.minor", 3));
    std::memcpy(out, &version, sizeof version);
    *returned = sizeof version;
    sim::Record(L"hal ImageVersion %u %u", version.major, version.minor);
    return true;
}

// The simulated processor has no privileged mode to run a routine in: it answers subcommand 0
// with its main ID register, which is what the routines the device's programs pass read.
bool KernelCall(const HalKernelCall& call, void* out, uint32_t outSize, uint32_t* returned)
{
    if (out == nullptr || outSize < sizeof(uint32_t)) {
        sim::Record(L"hal KernelService 0 refused");
        return false;
    }
    const uint32_t mainId = static_cast<uint32_t>(sim::Input(L"cpu.midr", kDefaultMainId));
    std::memcpy(out, &mainId, sizeof mainId);
    *returned = sizeof mainId;
    sim::Record(L"hal KernelService 0 MainId 0x%08X", mainId);
    return true;
}

// Commits the reserved pages and fills them with the simulated physical memory: the file
// "\Sim\physmem\<address>.bin" of the page (8 hexadecimal digits), zeros where it has no bytes.
bool KernelMap(const HalMapPhysical& map, void* out, uint32_t outSize, uint32_t* returned)
{
    const uint32_t physical = map.physicalShifted << 8;
    uint32_t result = 0;
    if (out == nullptr || outSize < sizeof(uint32_t) || map.virtualAddress == nullptr ||
        map.size == 0 || map.size > 0x100000 || sim::Input(L"physmem.fail", 0) != 0) {
        sim::Record(L"hal KernelService 1 Map 0x%08X %u 0x%X fail", physical, map.size,
                    map.protection);
        return false;
    }
    if (VirtualAlloc(map.virtualAddress, map.size, MEM_COMMIT, PAGE_READWRITE) != nullptr) {
        wchar_t path[64];
        _snwprintf(path, 64, L"%ls\\%08X.bin", kPhysicalFolder, physical);
        path[63] = 0;
        std::vector<uint8_t> bytes;
        if (ReadStored(path, map.size, &bytes))
            std::memcpy(map.virtualAddress, bytes.data(), bytes.size());
        result = 1;
    }
    std::memcpy(out, &result, sizeof result);
    *returned = sizeof result;
    sim::Record(L"hal KernelService 1 Map 0x%08X %u 0x%X %ls", physical, map.size, map.protection,
                result ? L"ok" : L"fail");
    return result != 0;
}

bool KernelService(void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t* returned)
{
    if (in == nullptr || inSize < sizeof(uint32_t)) {
        sim::Record(L"hal KernelService refused");
        return false;
    }
    uint32_t subcommand = 0;
    std::memcpy(&subcommand, in, sizeof subcommand);
    if (subcommand == kKernelServiceCall && inSize >= sizeof(HalKernelCall))
        return KernelCall(*static_cast<const HalKernelCall*>(in), out, outSize, returned);
    if (subcommand == kKernelServiceMap && inSize >= sizeof(HalMapPhysical))
        return KernelMap(*static_cast<const HalMapPhysical*>(in), out, outSize, returned);
    sim::Record(L"hal KernelService %u refused", subcommand);
    return false;
}

} // namespace

bool KernelIoControl(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned)
{
    uint32_t count = 0;
    bool ok = false;
    switch (code) {
    case IOCTL_HAL_CFGBLOCK_READ: ok = CfgBlockRead(in, inSize, &count); break;
    case IOCTL_HAL_CFGBLOCK_WRITE: ok = CfgBlockWrite(in, inSize, &count); break;
    case IOCTL_HAL_CFGBLOCK_ERASE: ok = CfgBlockErase(in, inSize, &count); break;
    case IOCTL_HAL_IMAGE_VERSION: ok = ImageVersion(out, outSize, &count); break;
    case IOCTL_HAL_KERNEL_SERVICE: ok = KernelService(in, inSize, out, outSize, &count); break;
    case IOCTL_HAL_REBOOT:
        // The simulated device only notes the reboot: the host is never touched.
        sim::Record(L"hal Reboot");
        ok = true;
        break;
    default: sim::Record(L"hal KernelIoControl 0x%08X unsupported", code); break;
    }
    if (returned)
        *returned = count;
    return ok;
}

} // namespace hw
