/*
 * Table-driven checks of gcThresholdAfterCollection. A new threshold is returned only when the
 * live objects are strictly above the current threshold, and it is the live count plus 5000, so
 * 12000 over 10001 gives 17000 and 5001 gives 10001.
 */
#include <gtest/gtest.h>

#include "engine/GcThreshold.h"

using namespace Brivell;

TEST(GcThreshold, CollectsAboveTheThresholdAndMovesItPastTheCountBefore)
{
    struct Case {
        int64_t liveObjects;
        double threshold;
        std::optional<double> next;
    };
    const Case cases[] = {
        {4999, InitialGcThreshold, std::nullopt},
        {5000, InitialGcThreshold, std::nullopt}, // equal is not above
        {5001, InitialGcThreshold, 10001.0},
        {10001, 10001.0, std::nullopt},
        {12000, 10001.0, 17000.0},
        {0, InitialGcThreshold, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.liveObjects << " over " << c.threshold);
        EXPECT_EQ(gcThresholdAfterCollection(c.liveObjects, c.threshold), c.next);
    }
}
