#include "service/power/SuspendMinutes.h"

std::string SuspendMinutes(int offDelaySeconds)
{
    struct Step {
        int below; // seconds
        const char* minutes;
    };
    static const Step kSteps[] = {
        {3600, "30"},   {5400, "60"},   {9000, "120"},   {27000, "300"},
        {45000, "600"}, {63000, "900"}, {81000, "1200"},
    };
    if (offDelaySeconds < 0)
        return "0";
    for (const Step& step : kSteps)
        if (offDelaySeconds < step.below)
            return step.minutes;
    return "1500";
}
