#include "server/DrainMeter.h"

#include <algorithm>

namespace Brivell {

void DrainMeter::record(double seconds, uint64_t drained, bool busy)
{
    if (seconds <= 0)
        return;
    if (!busy) {
        idleTime += seconds;
        if (idleTime >= ProbeSeconds && rate >= 0) {
            rate = std::max(rate * 2, ProbeFloor);
            if (rate > Unbounded)
                rate = -1;
            idleTime = 0;
        }
        return;
    }
    idleTime = 0;
    busyTime += seconds;
    busyBytes += drained;
    if (busyTime < WindowSeconds)
        return;
    rate = double(busyBytes) / busyTime;
    busyTime = 0;
    busyBytes = 0;
}

std::optional<double> DrainMeter::bytesPerSecond() const
{
    if (rate < 0)
        return std::nullopt;
    return rate;
}

} // namespace Brivell
