/*
 * Folds timed samples into a one-second throughput and, over half-second windows in which the
 * queue never ran empty, a rate; idle seconds double a known rate until it passes Unbounded and
 * becomes unknown.
 */
#include "server/DrainMeter.h"

#include <algorithm>

namespace Brivell {

void DrainMeter::record(double seconds, uint64_t drained, bool busy)
{
    if (seconds <= 0)
        return;
    spanTime += seconds;
    spanBytes += drained;
    if (spanTime >= ThroughputSeconds) {
        throughput = double(spanBytes) / spanTime;
        spanTime = 0;
        spanBytes = 0;
    }
    if (!busy) {
        idleTime += seconds;
        // For example, a rate of 3000 becomes 6000 after a second without a full queue, and a rate
        // of 0 becomes 4096.
        if (idleTime >= ProbeSeconds && rate >= 0) {
            rate = std::max(rate * 2, ProbeFloor);
            if (rate > Unbounded) {
                rate = -1;
                measured = -1;
            }
            idleTime = 0;
        }
        return;
    }
    idleTime = 0;
    busyTime += seconds;
    busyBytes += drained;
    if (busyTime < WindowSeconds)
        return;
    // For example, 50000 bytes over 0.5 s gives 100000, raised to the throughput if that is
    // higher.
    rate = std::max(double(busyBytes) / busyTime, throughput);
    // A client that took nothing at all, in the window or the last second, has stopped: that says
    // nothing of its link.
    if (rate > 0)
        measured = rate;
    busyTime = 0;
    busyBytes = 0;
}

std::optional<double> DrainMeter::bytesPerSecond() const
{
    if (rate < 0)
        return std::nullopt;
    return rate;
}

std::optional<double> DrainMeter::measuredBytesPerSecond() const
{
    if (measured < 0)
        return std::nullopt;
    return measured;
}

} // namespace Brivell
