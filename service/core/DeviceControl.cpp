#include "service/core/DeviceControl.h"
#include <cstddef>

#include "common/SharedNames.h"
#include "common/win32/Registry.h"

namespace {

// The Bluetooth module's port; the key is created empty when missing.
int ReadBluetoothPort()
{
    win32::RegKey key;
    DWORD port = 0;
    if (key.Create(HKEY_LOCAL_MACHINE, REG_IWRAP_KEY) && key.ReadDword(L"Port", &port))
        return static_cast<int>(port);
    return -1;
}

} // namespace

// The parts are made in their order of declaration, each given what it works with. Of all this,
// the Bluetooth port's registry read, the registration of the AAC application's control message
// and the device log reach the system, in this order, as they always have.
DeviceControl::DeviceControl()
    : resourceModule_(NULL), serviceWindow_(NULL), audioBus_(*this), link_(*this, *this),
      firmwareUpdater_(link_, *this), clock_(audioBus_), audio_(audioBus_), microphone_(audio_),
      bluetoothPort_(ReadBluetoothPort()),
      power_(audio_, clock_, checklistForm_, link_, *this, lumeno_),
      checklistDevice_(checklistForm_, link_, audio_, power_, firmwareUpdater_, *this,
                       DialogModule(), bluetoothPort_)
{
    deviceLog_.Reset(new DeviceLog(L"\\FlashDisk\\DevLog.txt", L"\\FlashDisk\\DevLog_pt2.txt",
                                   L"\\FlashDisk\\logon.txt"));
}

DeviceControl::~DeviceControl()
{
    // The hardware, the power thread, the serial monitor, then the log.
    power_.ReleasePlatform();
    power_.StopPowerNotifications();
    link_.Close();
    deviceLog_.Reset();
}

void DeviceControl::SetServiceWindow(HWND window)
{
    serviceWindow_ = window;
    link_.SetServiceWindow(window);
    power_.SetServiceWindow(window);
}

HINSTANCE DeviceControl::DialogModule() const
{
    return resourceModule_ != NULL ? resourceModule_ : GetModuleHandleW(NULL);
}

void DeviceControl::WriteEntry(const std::wstring& tag, const std::wstring& text)
{
    if (!deviceLog_.IsEmpty())
        deviceLog_->WriteEntry(tag, text);
}

void DeviceControl::WriteVerbose(const std::wstring& tag, const std::wstring& text)
{
    if (!deviceLog_.IsEmpty())
        deviceLog_->WriteVerbose(tag, text);
}

void DeviceControl::WriteError(const std::wstring& tag, const std::wstring& text)
{
    if (!deviceLog_.IsEmpty())
        deviceLog_->WriteError(tag, text);
}

void DeviceControl::OnBootloaderEntered()
{
    firmwareUpdater_.OnBootloaderEntered();
}

void DeviceControl::OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length)
{
    firmwareUpdater_.OnBootloaderReply(byteAddress, data, length);
}

void DeviceControl::OnSuspendAcknowledged()
{
    power_.EnterSuspend();
}

void DeviceControl::OnKey(wchar_t letter)
{
    power_.WakeUp();
    lumeno_.PostKey(letter);
}

void DeviceControl::OnLcdOn()
{
    power_.Resume();
}

void DeviceControl::ShowInChecklist(int field, const std::wstring& text)
{
    if (checklistForm_.Visible())
        SetDlgItemTextW(serviceWindow_, field, text.c_str());
}
