#include <gtest/gtest.h>

#include "core/ConsoleText.h"

using namespace Brivell;

TEST(ConsoleText, ControlBytesAreShownEscaped)
{
    const std::pair<std::string, std::string> cases[] = {
        {"alice", "alice"}, {"ev\x1B[2Jil", "ev\\x1B[2Jil"}, {std::string("a\0b", 3), "a\\x00b"},
        {"line\r\nbreak\t\x7F", "line\\x0D\\x0Abreak\\x09\\x7F"},
        {"caf\xC3\xA9 ~", "caf\xC3\xA9 ~"}, // bytes from 0x80 up are left alone
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(printable(text), shown);
}
