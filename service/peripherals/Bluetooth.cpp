#include "service/peripherals/Bluetooth.h"

#include "common/win32/Handle.h"
#include "platform/CeAudio.h"
#include "platform/hw.h"
#include "service/checklist/Checklist.h"
#include "service/core/DeviceControl.h"
#include "service/core/resource.h"
#include "service/peripherals/BluetoothCore.h"

#include <memory>

namespace {

const wchar_t kPartnerFile[] = L"\\FlashDisk\\Plimso\\btmac.txt";
constexpr int kAddressFieldChars = 31;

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
    void Write(const uint8_t* bytes, size_t length) override { WriteTo(port_, bytes, length); }

private:
    PlimsoFramework::CSerialInput& port_;
};

// The test's view of the service: the checklist window, the application object, the module's
// port for the length of one test.
class ServiceTestHost : public bt::BluetoothTestHost {
public:
    explicit ServiceTestHost(HWND checklist) : checklist_(checklist) {}
    ~ServiceTestHost() override
    {
        if (port_) {
            port_->StopMonitor();
            port_.reset();
        }
    }
    ServiceTestHost(const ServiceTestHost&) = delete;
    ServiceTestHost& operator=(const ServiceTestHost&) = delete;

    void Write(const uint8_t* bytes, size_t length) override
    {
        if (port_)
            WriteTo(*port_, bytes, length);
    }
    void ClearVerdict() override { SetTestVerdict(checklist_, IDC_BT_PASSED, false); }
    void SetBluetoothLines(bool active) override { ::SetBluetoothLines(active); }
    void SetAudioRoute(int mode) override { Device().Audio().SetAudioRoute(mode); }
    bool OpenModulePort() override
    {
        // A missing "Port" setting is -1, which names no port: the open fails.
        port_ = std::make_unique<PlimsoFramework::CSerialInput>(
            static_cast<DWORD>(Device().BluetoothPort()), bt::kModuleBaudRate, NOPARITY, 8,
            ONESTOPBIT, 512, FILE_SHARE_READ | FILE_SHARE_WRITE, false, L"");
        return port_->IsOpen();
    }
    void StartMonitor() override
    {
        if (port_)
            (void)port_->StartMonitor(Device().ServiceWindow(), nullptr, nullptr);
    }
    void StopMonitor() override
    {
        if (port_)
            port_->StopMonitor();
    }
    void DestroyModulePort() override { port_.reset(); }
    void Pause(unsigned milliseconds) override { Sleep(milliseconds); }
    void ShowInfo(const std::wstring& text) override
    {
        MessageBoxW(checklist_, text.c_str(), L"Info", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    }
    void ShowError(const std::wstring& text) override { ShowErrorBox(checklist_, text); }
    void PlaySoundFile(const std::wstring& path) override
    {
        (void)ce::PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT);
    }

private:
    static DeviceControl& Device() { return DeviceControl::Instance(); }

    HWND checklist_;
    std::unique_ptr<PlimsoFramework::CSerialInput> port_;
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
        return {};
    win32::UniqueHandle file(CreateFileW(kPartnerFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return {};
    // One byte more than an address is enough to tell a file that holds more.
    uint8_t data[bt::kAddressLength + 1];
    DWORD total = 0;
    while (total < sizeof data) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), data + total, sizeof data - total, &read, nullptr))
            return {};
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

void RunBluetoothTest(HWND checklist)
{
    ServiceTestHost host(checklist);
    bt::RunBluetoothTest(host, ReadBtAddressField(checklist));
}
