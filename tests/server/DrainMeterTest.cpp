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
