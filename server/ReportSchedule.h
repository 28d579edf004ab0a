// When the player-count report is due: first as soon as the millisecond clock has moved on from
// start-up, then once per interval. 64-bit milliseconds, so the schedule never wraps.
#pragma once

#include <cstdint>

namespace Brivell {

class ReportSchedule {
public:
    static constexpr uint64_t IntervalMilliseconds = 60000;

    void start(uint64_t nowMilliseconds) { next = nowMilliseconds; }
    // True at most once per interval; a true answer schedules the next report.
    [[nodiscard]] bool takeDue(uint64_t nowMilliseconds)
    {
        if (nowMilliseconds <= next)
            return false;
        next = nowMilliseconds + IntervalMilliseconds;
        return true;
    }

private:
    uint64_t next = 0;
};

} // namespace Brivell
