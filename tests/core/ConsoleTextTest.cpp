#include <gtest/gtest.h>

#include "core/ConsoleText.h"

using namespace Brivell;

TEST(ConsoleText, ControlBytesAreShownEscaped)
{
    const std::pair<std::string, std::string> cases[] = {
        {"alice", "alice"},
        {"ev\x1B[2Jil", "ev\\x1B[2Jil"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"line\r\nbreak\t\x7F", "line\\x0D\\x0Abreak\\x09\\x7F"},
        {"caf\xC3\xA9 ~ \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 ~ \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // C1 controls, raw (as a terminal in an 8-bit mode reads them) and as UTF-8 characters
        {"\x9B"
         "2J\x9D"
         "0;t\x07",
            "\\x9B2J\\x9D0;t\\x07"},
        {"\xC2\x9B"
         "2J \xC2\x80 \xC2\xA0",
            "\\xC2\\x9B2J \\xC2\\x80 \xC2\xA0"},
        // not UTF-8: stray continuations, overlong forms, surrogates, beyond U+10FFFF, cut short
        {"\x80\xBF", "\\x80\\xBF"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"ab\xE2\x82", "ab\\xE2\\x82"},
        {"\xFF", "\\xFF"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(printable(text), shown);
}

TEST(ConsoleText, LongTextsAreCutWithoutSplittingACharacter)
{
    EXPECT_EQ(printable(std::string(64, 'a'), 64), std::string(64, 'a'));
    EXPECT_EQ(printable(std::string(65, 'a'), 64), std::string(64, 'a') + "...");
    EXPECT_EQ(printable(std::string(32000, '\x01'), 4), "\\x01\\x01\\x01\\x01...");
    // a two-byte character that would straddle the cut is left out whole
    EXPECT_EQ(printable(std::string(63, 'a') + "\xC3\xA9", 64), std::string(63, 'a') + "...");
    EXPECT_EQ(printable("", 0), "");
}
