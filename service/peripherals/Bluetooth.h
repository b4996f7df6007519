// The Bluetooth module's two control lines.
#pragma once

// true: line 166 becomes an input and 204 is driven low (module active);
// false: 204 driven high, then 166 driven high (module held off).
void SetBluetoothLines(bool active);
