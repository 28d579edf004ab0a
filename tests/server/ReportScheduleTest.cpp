/*
 * Checks that a ReportSchedule started at a time beyond 32 bits is due on the first call after the
 * start. After that it is due only once more than 60000 have passed since the last due call, with
 * one report and no catching up after a long gap.
 */
#include <gtest/gtest.h>

#include "server/ReportSchedule.h"

using namespace Brivell;

TEST(ReportSchedule, FirstRightAfterStartThenOncePerInterval)
{
    ReportSchedule schedule;
    const uint64_t start = 5'000'000'000ull; // beyond 32 bits: about 58 days of uptime
    schedule.start(start);
    struct Step {
        uint64_t at;
        bool due;
    };
    const Step steps[] = {
        {start, false},
        {start + 1, true},
        {start + 2, false},
        {start + 60000, false},
        {start + 60001, false},
        {start + 60002, true},
        {start + 60002, false},
        {start + 500000, true},
        {start + 500001, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at - start);
        EXPECT_EQ(schedule.takeDue(s.at), s.due);
    }
}
