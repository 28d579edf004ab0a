/*
 * Table-driven checks of three text helpers: readInt32 and readReal each run through a table of
 * words and expected values, with SCOPED_TRACE naming any word that fails, and trimSpaces is
 * checked on whitespace, control bytes and two-byte letters.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "core/TextHelpers.h"

using namespace Brivell;

TEST(TextHelpers, ReadInt32ReadsLikeAtoiAndSaturates)
{
    struct Case {
        const char* word;
        int32_t value;
    };
    // Values past the int32 range clamp to INT32_MAX or INT32_MIN instead of wrapping, and a sign
    // followed by a space reads as 0.
    const Case cases[] = {
        {"12", 12},
        {"  -7", -7},
        {"+3", 3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(readInt32(c.word), c.value);
    }
}

TEST(TextHelpers, ReadRealReadsDecimalTextOnly)
{
    struct Case {
        const char* word;
        double value;
    };
    // A comma ends the number, so "7,5" reads 7; inf, nan and hex text read 0, and 1e-400
    // underflows to 0.
    const Case cases[] = {
        {"12.5", 12.5},
        {" -3", -3},
        {"+.5", 0.5},
        {"1e2", 100},
        {"2.5x", 2.5},
        {"1e", 1},
        {"abc", 0},
        {"", 0},
        {"inf", 0},
        {"nan", 0},
        {"0x10", 0},
        {"-.", 0},
        {"1e-400", 0},
        {"7,5", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_DOUBLE_EQ(readReal(c.word), c.value);
    }
    EXPECT_TRUE(std::isinf(readReal("1e400")));
    EXPECT_LT(readReal("-1e400"), 0);
}

TEST(TextHelpers, TrimSpacesCutsOnlyBytesUpTo32)
{
    EXPECT_EQ(trimSpaces(" \t\x01 a b \r\n"), "a b");
    EXPECT_EQ(trimSpaces("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9"); // letters of two bytes stay whole
    EXPECT_EQ(trimSpaces("   "), "");
}
