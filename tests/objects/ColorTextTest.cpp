#include <gtest/gtest.h>

#include "objects/ColorText.h"

using namespace Brivell;

TEST(ColorText, PairsReadAsBase16Numbers)
{
    struct Case {
        const char* text;
        uint32_t rgba;
    };
    const Case cases[] = {
        {"FF000080", 0xFF000080}, {"ffd0a0ff", 0xFFD0A0FF},
        {"FFD0A0", 0xFFD0A000}, // the alpha pair is missing
        {"FFD", 0xFF0D0000}, // a pair cut short reads what is left
        {"", 0}, {"G1 2+3-1", 0x000203FF}, // no digit, leading space, signs; "-1" keeps to its byte
        {"12345678FF", 0x12345678}, // characters after the eighth are not read
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseColorText(c.text), c.rgba) << c.text;
}

TEST(ColorText, WritesEightUpperCaseDigitsThatReadBack)
{
    for (const uint32_t rgba : {0xFF000080u, 0x0A0B0C0Du, 0u, 0xFFFFFFFFu}) {
        const std::string text = formatColorText(rgba);
        EXPECT_EQ(text.size(), 8u);
        EXPECT_EQ(parseColorText(text), rgba) << text;
    }
    EXPECT_EQ(formatColorText(0xFFD0A0FF), "FFD0A0FF");
    EXPECT_EQ(formatColorText(0x0A0B0C0D), "0A0B0C0D");
}
