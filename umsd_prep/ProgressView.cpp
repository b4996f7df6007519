#include "umsd_prep/ProgressView.h"

#include "common/Format.h"

namespace prep {

ProgressLayout LayoutProgress(int clientWidth, int clientHeight)
{
    const int x = clientWidth / 4;
    const int width = clientWidth / 2;
    const int middle = clientHeight / 2;
    const ProgressLayout layout = {{x, middle - 15, width, 30}, {x, middle + 25, width, 30}};
    return layout;
}

int BarPosition(unsigned ticks)
{
    return static_cast<int>(ticks % 20) * 5;
}

bool PercentLabel::Update(int percent, std::wstring* text)
{
    if (percent == lastShown_)
        return false;
    wchar_t buffer[16];
    (void)FormatText(buffer, V2_COUNT_OF(buffer), L"%d %%", percent);
    *text = buffer;
    lastShown_ = percent;
    return true;
}

} // namespace prep
