#include "service/peripherals/Bluetooth.h"
#include "common/Dialect.h"
#include <cstddef>

#include "common/ScopedPtr.h"
#include "common/win32/Handle.h"
#include "platform/CeAudio.h"
#include "platform/hw.h"
#include "service/checklist/Checklist.h"
#include "service/checklist/ChecklistDevice.h"
#include "service/peripherals/BluetoothCore.h"
#include "service/resource.h"

#include <string>

namespace {

const wchar_t kPartnerFile[] = L"\\FlashDisk\\Plimso\\btmac.txt";
const int kAddressFieldChars = 31;

void ShowErrorBox(HWND owner, const std::wstring& text)
{
    MessageBoxW(owner, text.c_str(), L"Error", MB_OK | MB_ICONSTOP | MB_TOPMOST);
}

void WriteTo(PlimsoFramework::CSerialInput& port, const uint8_t* bytes, size_t length)
{
    (void)port.Write(bytes, static_cast<DWORD>(length));
}

class PortWriter : public bt::IwrapPort {
public:
    explicit PortWriter(PlimsoFramework::CSerialInput& port) : port_(port) {}
    void Write(const uint8_t* bytes, size_t length) V2_OVERRIDE { WriteTo(port_, bytes, length); }

private:
    PlimsoFramework::CSerialInput& port_;
};

// The test's view of the service: the checklist window, the device it shows, the module's port
// for the length of one test.
class ServiceTestHost : public bt::BluetoothTestHost {
public:
    ServiceTestHost(HWND checklist, ChecklistDevice& device)
        : checklist_(checklist), device_(device)
    {
    }
    ~ServiceTestHost() V2_OVERRIDE
    {
        if (!port_.IsEmpty()) {
            port_->StopMonitor();
            port_.Reset();
        }
    }

    void Write(const uint8_t* bytes, size_t length) V2_OVERRIDE
    {
        if (!port_.IsEmpty())
            WriteTo(*port_, bytes, length);
    }
    void ClearVerdict() V2_OVERRIDE { SetTestVerdict(checklist_, device_, IDC_BT_PASSED, false); }
    void SetBluetoothLines(bool active) V2_OVERRIDE { ::SetBluetoothLines(active); }
    void SetAudioRoute(int mode) V2_OVERRIDE { device_.audio.SetAudioRoute(mode); }
    bool OpenModulePort() V2_OVERRIDE
    {
        // A missing "Port" setting is -1, which names no port: the open fails.
        port_.Reset(new PlimsoFramework::CSerialInput(
            static_cast<DWORD>(device_.bluetoothPort), bt::kModuleBaudRate, NOPARITY, 8, ONESTOPBIT,
            512, FILE_SHARE_READ | FILE_SHARE_WRITE, false, L""));
        return port_->IsOpen();
    }
    void StartMonitor() V2_OVERRIDE
    {
        if (!port_.IsEmpty())
            (void)port_->StartMonitor(checklist_, NULL, NULL);
    }
    void StopMonitor() V2_OVERRIDE
    {
        if (!port_.IsEmpty())
            port_->StopMonitor();
    }
    void DestroyModulePort() V2_OVERRIDE { port_.Reset(); }
    void Pause(unsigned milliseconds) V2_OVERRIDE { Sleep(milliseconds); }
    void ShowInfo(const std::wstring& text) V2_OVERRIDE
    {
        MessageBoxW(checklist_, text.c_str(), L"Info", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    }
    void ShowError(const std::wstring& text) V2_OVERRIDE { ShowErrorBox(checklist_, text); }
    void PlaySoundFile(const std::wstring& path) V2_OVERRIDE
    {
        (void)ce::PlaySound(path.c_str(), NULL, SND_FILENAME | SND_SYNC | SND_NODEFAULT);
    }

private:
    // The checklist is the service window: the module's bytes are posted to it.
    HWND checklist_;
    ChecklistDevice& device_;
    ScopedPtr<PlimsoFramework::CSerialInput> port_;

    V2_NO_COPY(ServiceTestHost);
};

} // namespace

void SetBluetoothLines(bool active)
{
    if (active) {
        hw::GpioInput(166);
        hw::GpioOutput(204, 0);
    } else {
        hw::GpioOutput(204, 1);
        hw::GpioOutput(166, 1);
    }
}

std::wstring ReadRemoteBtAddress()
{
    if (GetFileAttributesW(kPartnerFile) == INVALID_FILE_ATTRIBUTES)
        return std::wstring();
    win32::UniqueHandle file(CreateFileW(kPartnerFile, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return std::wstring();
    // One byte more than an address is enough to tell a file that holds more.
    uint8_t data[bt::kAddressLength + 1];
    DWORD total = 0;
    while (total < sizeof data) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), data + total, sizeof data - total, &read, NULL))
            return std::wstring();
        if (read == 0)
            break;
        total += read;
    }
    return bt::RemoteAddressFromFile(data, total);
}

void SendIwrapCommand(PlimsoFramework::CSerialInput& port, const std::string& text)
{
    PortWriter writer(port);
    bt::SendIwrapCommand(writer, text);
}

std::wstring ReadBtAddressField(HWND checklist)
{
    wchar_t text[kAddressFieldChars + 1] = L"";
    GetDlgItemTextW(checklist, IDC_BT_REMOTE, text, kAddressFieldChars + 1);
    return text;
}

bool CheckBtAddressField(HWND checklist)
{
    if (bt::IsBtAddressFormat(ReadBtAddressField(checklist)))
        return true;
    ShowErrorBox(checklist, bt::kAddressFormatText);
    return false;
}

void RunBluetoothTest(HWND checklist, ChecklistDevice& device)
{
    ServiceTestHost host(checklist, device);
    bt::RunBluetoothTest(host, ReadBtAddressField(checklist));
}
