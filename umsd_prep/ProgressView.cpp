#include "umsd_prep/ProgressView.h"

#include <cwchar>

namespace prep {

ProgressLayout LayoutProgress(int clientWidth, int clientHeight)
{
    const int x = clientWidth / 4;
    const int width = clientWidth / 2;
    const int middle = clientHeight / 2;
    return ProgressLayout{{x, middle - 15, width, 30}, {x, middle + 25, width, 30}};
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
    std::swprintf(buffer, 16, L"%d %%", percent);
    *text = buffer;
    lastShown_ = percent;
    return true;
}

} // namespace prep
