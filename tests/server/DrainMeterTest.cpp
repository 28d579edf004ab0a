#include <gtest/gtest.h>

#include "server/DrainMeter.h"

using namespace Brivell;

namespace {

// Flush intervals of 25 ms for the time given: every busyEvery-th busy, with busyBytes taken, the
// others not, with idleBytes taken.
void feed(DrainMeter& meter, double seconds, uint64_t busyBytes, uint64_t idleBytes, int busyEvery)
{
    for (int i = 0; i < int(seconds / 0.025 + 0.5); ++i) {
        const bool busy = i % busyEvery == 0;
        meter.record(0.025, busy ? busyBytes : idleBytes, busy);
    }
}

// Seconds in which the client kept up: nothing waited from one flush to the next.
void keptUp(DrainMeter& meter, double seconds)
{
    for (int i = 0; i < int(seconds / 0.025 + 0.5); ++i)
        meter.record(0.025, 100, false);
}

} // namespace

// A link that stays full is measured at what it takes; nothing is known before a window of it.
TEST(DrainMeter, AFullLinkIsMeasuredAtWhatItTakes)
{
    DrainMeter meter;
    EXPECT_FALSE(meter.bytesPerSecond());
    feed(meter, 0.45, 600, 600, 1);
    EXPECT_FALSE(meter.bytesPerSecond());
    feed(meter, 1.5, 600, 600, 1);
    ASSERT_TRUE(meter.bytesPerSecond());
    EXPECT_NEAR(*meter.bytesPerSecond(), 24000, 1);
}

// A client that takes nothing while its queue is busy and everything in between keeps up: it is
// measured at least at what it took in the last second, not at the nothing of its busy moments.
// One that took nothing at all in the last second is measured at nothing.
TEST(DrainMeter, AClientThatTakesEverythingBetweenStallsIsMeasuredAtWhatItTook)
{
    DrainMeter meter;
    feed(meter, 6, 0, 1000, 4); // 30,000 bytes a second over all, none while busy
    ASSERT_TRUE(meter.bytesPerSecond());
    EXPECT_GE(*meter.bytesPerSecond(), 29000.0);

    feed(meter, 3, 0, 0, 1);
    ASSERT_TRUE(meter.bytesPerSecond());
    EXPECT_EQ(*meter.bytesPerSecond(), 0.0);
}

// The probes guess a faster link for the mark and the shares; what may enter the socket at once
// stays sized to what was measured until the guesses have made the rate unknown.
TEST(DrainMeter, ProbesLeaveTheMeasuredRateUntilTheyMakeTheRateUnknown)
{
    DrainMeter meter;
    EXPECT_FALSE(meter.measuredBytesPerSecond());
    feed(meter, 0.5, 800, 800, 1);
    ASSERT_TRUE(meter.measuredBytesPerSecond());
    EXPECT_NEAR(*meter.measuredBytesPerSecond(), 32000, 1);

    keptUp(meter, 3.2);
    ASSERT_TRUE(meter.bytesPerSecond());
    EXPECT_NEAR(*meter.bytesPerSecond(), 8 * 32000, 8);
    EXPECT_NEAR(*meter.measuredBytesPerSecond(), 32000, 1);

    keptUp(meter, 20);
    EXPECT_FALSE(meter.bytesPerSecond());
    EXPECT_FALSE(meter.measuredBytesPerSecond());
}

// A client that took nothing in the last second is measured at nothing (it is behind), which says
// nothing of its link: the measured rate stays until a window in which it took something.
TEST(DrainMeter, AStopLeavesTheMeasuredRate)
{
    DrainMeter meter;
    feed(meter, 1, 800, 800, 1);
    feed(meter, 2, 0, 0, 1);
    ASSERT_TRUE(meter.bytesPerSecond());
    EXPECT_EQ(*meter.bytesPerSecond(), 0.0);
    EXPECT_NEAR(*meter.measuredBytesPerSecond(), 32000, 1);
    feed(meter, 1, 200, 200, 1);
    EXPECT_NEAR(*meter.measuredBytesPerSecond(), 8000, 1);
}
