/*
 * Checks readNumber, which reads a number from the start of a character range and reports its
 * kind, its value and how many characters it consumed.
 */
#include "sgs/lib/NumberReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

using Brivell::sgs::NumberRead;
using Brivell::sgs::readNumber;

namespace {

NumberRead read(const std::string& text) { return readNumber(text.data(), text.data() + text.size()); }

} // namespace

TEST(NumberReader, IntegersRadixAndWrapAround)
{
    struct Case { std::string text; int64_t value; size_t consumed; };
    // Reading stops at the first digit invalid for the radix, so 0b102 consumes four characters
    // and gives 2, and a bare 0x reads only the 0. Values past 64 bits wrap: 2^63 gives INT64_MIN,
    // and sixteen f digits give -1.
    const Case cases[] = {
        {"12abc", 12, 2}, {"+7", 7, 2}, {"-15", -15, 3}, {"0x1F", 31, 4}, {"0b102", 2, 4},
        {"0o17", 15, 4}, {"0x", 0, 1}, {"0xffffffffffffffff", -1, 18},
        {"9223372036854775808", INT64_MIN, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumberRead r = read(c.text);
        ASSERT_EQ(r.kind, NumberRead::Kind::Int);
        EXPECT_EQ(r.intValue, c.value);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST(NumberReader, RealsDigitByDigit)
{
    struct Case { std::string text; double value; size_t consumed; };
    // Bits are compared, so the expected 0.3 result is pinned exactly rather than the nearest
    // double, and -0.0 keeps its sign. An exponent without a sign is not taken: 1e5 consumes only
    // "1e" and gives 1.0.
    const Case cases[] = {
        {"0.3", 0.30000000000000004, 3}, {"0.1", 0.1, 3}, {"12.5e-1", 1.25, 7}, {"1.5e+3", 1500.0, 6},
        {"1e5", 1.0, 2}, {"1.", 1.0, 2}, {"-3.9x", -3.9, 4}, {"-0.0", -0.0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumberRead r = read(c.text);
        ASSERT_EQ(r.kind, NumberRead::Kind::Real);
        EXPECT_EQ(std::bit_cast<uint64_t>(r.realValue), std::bit_cast<uint64_t>(c.value));
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST(NumberReader, NotANumberConsumesNothing)
{
    // A leading space, a lone sign or a leading dot do not start a number.
    for (const std::string text : {"", " 12", "-", "+", "abc", ".5"}) {
        SCOPED_TRACE(text);
        NumberRead r = read(text);
        EXPECT_EQ(r.kind, NumberRead::Kind::None);
        EXPECT_EQ(r.consumed, 0u);
    }
}
