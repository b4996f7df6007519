// The device as the checklist works with it, handed over by the service's owner: the form's
// state, the microcontroller link (commands, reports, the infrared code), the audio, the power
// (backlight, settings), the firmware updater, the device log, the module of the dialog
// templates and the Bluetooth module's port.
#pragma once

#include <windows.h>

#include "common/Dialect.h"
#include "service/ServiceSeams.h"
#include "service/audio/Audio.h"
#include "service/checklist/ChecklistState.h"
#include "service/firmware/FirmwareUpdater.h"
#include "service/mcu/Link.h"
#include "service/power/Power.h"

struct ChecklistDevice {
    ChecklistDevice(ChecklistState& form, mcu::Link& link, CAudio& audio, power::Power& power,
                    FirmwareUpdater& firmware, LogSink& log, HINSTANCE templates, int bluetoothPort)
        : form(form), link(link), audio(audio), power(power), firmware(firmware), log(log),
          templates(templates), bluetoothPort(bluetoothPort)
    {
    }

    ChecklistState& form;
    mcu::Link& link;
    CAudio& audio;
    power::Power& power;
    FirmwareUpdater& firmware;
    LogSink& log;
    HINSTANCE templates;
    int bluetoothPort; // -1 when the registry names none

    V2_NO_COPY(ChecklistDevice);
};
