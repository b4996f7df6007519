// What the progress window shows: where its bar and label go, the bar's running position and
// the percent text. No platform header.
#pragma once

#include "common/Dialect.h"

#include <string>

namespace prep {

struct ControlPlace {
    int x;
    int y;
    int width;
    int height;
};

struct ProgressLayout {
    ControlPlace bar;
    ControlPlace label;
};

// The bar across the middle half of the client area, the label under it.
V2_NODISCARD ProgressLayout LayoutProgress(int clientWidth, int clientHeight);

// The bar runs from 5 to 95 and starts again every 20 ticks (10 s), whatever the real progress:
// it only shows that the device is still working.
V2_NODISCARD int BarPosition(unsigned ticks);

// The percent label: a new text only when the percent differs from the one last shown.
class PercentLabel {
public:
    PercentLabel() : lastShown_(-1) {}

    V2_NODISCARD bool Update(int percent, std::wstring* text);

private:
    int lastShown_;
};

} // namespace prep
