/*
 * Checks rectangle geometry on double coordinates. Intersection is strict, so shared edges and
 * corners do not count, while containment allows equal edges. getIntersection truncates sizes to
 * integers and reports success even for an empty overlap. truncateToInt32 maps NaN to 0 and clamps
 * out-of-range values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Rectangle.h"

using namespace Brivell;

TEST(Rectangle, IntersectsAndContains)
{
    struct Case {
        Rectangle a, b;
        bool intersectsAB, containsAB, containsBA;
    };
    const Case cases[] = {
        {{0, 0, 16, 16}, {16, 0, 16, 16}, false, false, false}, // touching edges
        {{0, 0, 16, 16}, {0.5, 0.5, 15, 15}, true, true, false},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, false, true, true}, // empty contains itself only
        {{0, 0, 16, 16}, {5, 5, 0, 0}, true, true, false},
        {{-20, -20, 10, 10}, {-15, -15, 10, 10}, true, false, false},
        {{0, 0, 16, 16}, {16, 16, 4, 4}, false, false, false}, // corner only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.b.x << "," << c.b.y << " " << c.b.width << "x" << c.b.height);
        EXPECT_EQ(intersects(c.a, c.b), c.intersectsAB);
        // Every case runs in both argument orders, so intersects must be symmetric.
        EXPECT_EQ(intersects(c.b, c.a), c.intersectsAB);
        EXPECT_EQ(contains(c.a, c.b), c.containsAB);
        EXPECT_EQ(contains(c.b, c.a), c.containsBA);
    }
}

TEST(Rectangle, GetIntersectionTruncatesAndAlwaysSucceeds)
{
    Rectangle out;
    EXPECT_TRUE(getIntersection(Rectangle(0, 0, 16, 16), Rectangle(10.7, 3.2, 16, 16), out));
    EXPECT_DOUBLE_EQ(out.x, 10.7);
    EXPECT_DOUBLE_EQ(out.y, 3.2);
    // The overlap width 16 - 10.7 = 5.3 truncates to 5 and the height 16 - 3.2 = 12.8 to 12, while
    // x and y keep their fractions.
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 12);

    EXPECT_TRUE(getIntersection(Rectangle(0, 0, 16, 16), Rectangle(16, 0, 16, 16), out));
    EXPECT_EQ(out.x, 16);
    EXPECT_EQ(out.width, 0);
    EXPECT_EQ(out.height, 16);
}

TEST(Rectangle, NonFiniteCoordinatesNeverReachAnIntegerConversion)
{
    Rectangle out;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // These calls only have to complete; their results go unchecked.
    getIntersection(Rectangle(nan, 0, 16, 16), Rectangle(0, 0, 16, 16), out);
    getIntersection(Rectangle(-INFINITY, 0, 16, 16), Rectangle(INFINITY, 0, 16, 16), out);
    EXPECT_EQ(truncateToInt32(nan), 0);
    EXPECT_EQ(truncateToInt32(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(truncateToInt32(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncateToInt32(-2.9), -2);
}
