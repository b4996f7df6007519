#include "service/peripherals/Bluetooth.h"

#include "service/hw/hw.h"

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
