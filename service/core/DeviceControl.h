// The service's application object: owner of every long-lived part of the service. It builds
// them in the order the device starts them, hands each the few seams it needs (the device log,
// the microcontroller's queue, the AAC application), and takes the link's events to the parts
// they concern. Only the window thread touches it; other threads reach it by posted messages.
// The entry point makes it and the service window carries it to the window procedure.
#pragma once

#include <windows.h>

#include "common/Dialect.h"
#include "common/ScopedPtr.h"
#include "service/ServiceSeams.h"
#include "service/audio/Audio.h"
#include "service/audio/AudioDevice.h"
#include "service/audio/MicrophoneRouting.h"
#include "service/checklist/ChecklistDevice.h"
#include "service/checklist/ChecklistState.h"
#include "service/core/DeviceLog.h"
#include "service/core/Lumeno.h"
#include "service/firmware/FirmwareUpdater.h"
#include "service/mcu/Link.h"
#include "service/power/Power.h"

#include <string>

class DeviceControl : public LogSink, public mcu::LinkEvents {
public:
    DeviceControl();
    ~DeviceControl();

    // The service's window, set once it exists: the link posts its bytes to it, the power its
    // idle suspend, the checklist's fields are its controls.
    HWND ServiceWindow() const { return serviceWindow_; }
    void SetServiceWindow(HWND window);
    // The module the dialog templates are loaded from: the resource module when there is one,
    // else the program's own.
    HINSTANCE DialogModule() const;

    // The parts, for the entry point and the window procedure to start and to dispatch to.
    mcu::Link& Link() { return link_; }
    power::Power& Power() { return power_; }
    FirmwareUpdater& Updater() { return firmwareUpdater_; }
    CAudio& Audio() { return audio_; }
    MicrophoneRouting& Microphone() { return microphone_; }
    ChecklistDevice& Checklist() { return checklistDevice_; }
    AacApplication& Lumeno() { return lumeno_; }
    // The device log; its entries are dropped once the platform is released for good.
    LogSink& Log() { return *this; }

    // LogSink
    void WriteEntry(const std::wstring& tag, const std::wstring& text) V2_OVERRIDE;
    void WriteVerbose(const std::wstring& tag, const std::wstring& text) V2_OVERRIDE;
    void WriteError(const std::wstring& tag, const std::wstring& text) V2_OVERRIDE;

    // mcu::LinkEvents
    void OnBootloaderEntered() V2_OVERRIDE;
    void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length) V2_OVERRIDE;
    void OnSuspendAcknowledged() V2_OVERRIDE;
    void OnKey(wchar_t letter) V2_OVERRIDE;
    void OnLcdOn() V2_OVERRIDE;
    void ShowInChecklist(int field, const std::wstring& text) V2_OVERRIDE;

private:
    // First made and last gone: every part writes to it, up to the final release.
    ScopedPtr<DeviceLog> deviceLog_;
    HMODULE resourceModule_;
    HWND serviceWindow_;
    audio::ModuleAudioBus audioBus_;
    mcu::Link link_; // the channel, the outgoing queue and the battery record
    FirmwareUpdater firmwareUpdater_;
    CClock clock_;
    CAudio audio_;
    MicrophoneRouting microphone_; // works on audio, made after it
    ChecklistState checklistForm_;
    // The Bluetooth module's port, -1 when the registry names none.
    int bluetoothPort_;
    LumenoApplication lumeno_;
    power::Power power_;
    ChecklistDevice checklistDevice_;

    V2_NO_COPY(DeviceControl);
};
