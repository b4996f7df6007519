#include "service/power/SuspendMinutes.h"

#include <cstddef>

namespace {

struct Step {
    int below; // seconds
    const char* minutes;
};

const Step kSteps[] = {
    {3600, "30"},   {5400, "60"},   {9000, "120"},   {27000, "300"},
    {45000, "600"}, {63000, "900"}, {81000, "1200"},
};

} // namespace

std::string SuspendMinutes(int offDelaySeconds)
{
    if (offDelaySeconds < 0)
        return "0";
    for (size_t i = 0; i < V2_COUNT_OF(kSteps); ++i)
        if (offDelaySeconds < kSteps[i].below)
            return kSteps[i].minutes;
    return "1500";
}
