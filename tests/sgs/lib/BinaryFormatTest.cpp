/*
 * Checks the binary pack-format parser and the character-class parser. parsePackFormat turns a
 * format string into items with byte order and signedness, plus argument and byte totals, the
 * position of an invalid character and a separate flag. parseCharClass fills a CharClass that
 * matches single bytes, and returns false for a class it refuses.
 */
#include "sgs/lib/BinaryFormat.h"
#include "sgs/lib/CharClass.h"

#include <gtest/gtest.h>

using namespace Brivell::sgs;

TEST(BinaryFormat, CountsArgumentsAndBytes)
{
    struct Case {
        const char* format;
        size_t arguments;
        size_t bytes;
        int invalid;
        bool separate;
    };
    // "4x c" counts 4 padding bytes and one c, so 5 bytes but 1 argument. In "cZc" the unknown Z
    // is reported at position 2 while both c items still count.
    const Case cases[] = {
        {"c", 1, 1, 0, false},
        {"3w", 3, 6, 0, false},
        {"<l>q", 2, 12, 0, false},
        {"5s", 1, 5, 0, false},
        {"4x c", 1, 5, 0, false},
        {"#fd", 2, 12, 0, true},
        {"cZc", 2, 2, 2, false},
        {"p", 1, 8, 0, false},
        {"2<c", 2, 2, 0, false},
        {"", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const PackFormat f = parsePackFormat(c.format);
        EXPECT_EQ(f.arguments(), c.arguments);
        EXPECT_EQ(f.bytes(), c.bytes);
        EXPECT_EQ(f.invalidPosition, c.invalid);
        EXPECT_EQ(f.separate, c.separate);
    }
}

TEST(BinaryFormat, ByteOrderAndSignednessStickUntilChanged)
{
    // '>' and '-' hold for w. '<' changes only the byte order, so c stays signed, and '+' makes l
    // unsigned.
    const PackFormat f = parsePackFormat(">-w<c+l");
    ASSERT_EQ(f.items.size(), 3u);
    EXPECT_TRUE(f.items[0].bigEndian);
    EXPECT_TRUE(f.items[0].isSigned);
    EXPECT_FALSE(f.items[1].bigEndian);
    EXPECT_TRUE(f.items[1].isSigned);
    EXPECT_FALSE(f.items[2].isSigned);
}

TEST(CharClass, RangesInversionAndDash)
{
    struct Case {
        const char* cls;
        const char* in;
        const char* out;
    };
    // "--x" matches '-' and 'x' but not the letters between them. A trailing dash in "a-" is
    // literal, and an empty class matches nothing.
    const Case cases[] = {
        {"a-c", "abc", "d-"},
        {"^a-c", "dz-", "abc"},
        {"--x", "-x", "ab"},
        {"", "a\x01-", ""},
        {"a-", "a-", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        CharClass cc;
        ASSERT_TRUE(parseCharClass(c.cls, cc));
        for (const char* p = c.in; *p; ++p)
            EXPECT_TRUE(cc.matches(uint8_t(*p))) << *p;
        for (const char* p = c.out; *p; ++p)
            EXPECT_FALSE(cc.matches(uint8_t(*p))) << *p;
    }
    CharClass cc;
    // A reversed range makes the parse fail.
    EXPECT_FALSE(parseCharClass("z-a", cc));
}
