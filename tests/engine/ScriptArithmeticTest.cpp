/*
 * Checks the script number helpers against fixed tables. The tables cover truncation of a double
 * to a 64-bit script integer and its sign, the four-way direction from a delta, and the packing of
 * tile and colour values. Each case runs under SCOPED_TRACE, so a failure names its input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/ScriptArithmetic.h"

using namespace Brivell;

TEST(ScriptArithmetic, TruncationAndSign)
{
    struct Case {
        double x;
        int64_t truncated;
        int64_t sign;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    // Truncation saturates: infinities and 1e300 clamp to the int64 limits, NaN and both zeros
    // give 0, and -2.7 goes toward zero to -2.
    const Case cases[] = {
        {-2.7, -2, -1},
        {2.7, 2, 1},
        {-0.0, 0, 0},
        {0.0, 0, 0},
        {nan, 0, 0},
        {inf, max, 1},
        {-inf, min, -1},
        {1e300, max, 1},
        {-9223372036854775808.0, min, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(truncateToScriptInt(c.x), c.truncated);
        EXPECT_EQ(signOf(c.x), c.sign);
    }
}

TEST(ScriptArithmetic, CalcDirPrefersHorizontalOnEqualMagnitudes)
{
    struct Case {
        double dx, dy;
        int64_t dir;
    };
    // By these cases, when |dx| >= |dy| the result is 3 for dx > 0 and 1 otherwise, so (0,0) and
    // (-3,3) give 1; otherwise dy > 0 gives 2 and dy < 0 gives 0.
    const Case cases[] = {
        {3, -3, 3},
        {0, 0, 1},
        {1, 2, 2},
        {1, -2, 0},
        {-5, 1, 1},
        {-3, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        EXPECT_EQ(calcDir(c.dx, c.dy), c.dir);
    }
}

TEST(ScriptArithmetic, MakeTileMasksItsFields)
{
    // 5127 is 5 * 1024 + 7, and 3146754 is 3 * 1048576 + 1 * 1024 + 2; a third field of 256 drops
    // out entirely.
    EXPECT_EQ(makeTile(5, 7, 0), 5127);
    EXPECT_EQ(makeTile(1, 2, 3), 3146754);
    EXPECT_EQ(makeTile(1024, 0, 0), 0); // a column of 1024 wraps to 0
    EXPECT_EQ(makeTile(0, 1023, 256), 1023);
}

TEST(ScriptArithmetic, MakeColourIsASigned32BitValue)
{
    // The first component lands in the top byte, so 255 red with 255 alpha is 0xFF0000FF read as a
    // negative int32.
    EXPECT_EQ(makeColour(255, 0, 0, 255), -16776961);
    EXPECT_EQ(makeColour(0, 0, 0, 0), 0);
    EXPECT_EQ(makeColour(1, 2, 3, 4), 0x01020304);
    // Components are not masked: 256 in green spills into red.
    EXPECT_EQ(makeColour(0, 256, 0, 0), 0x01000000);
}
