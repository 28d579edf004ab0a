#include <gtest/gtest.h>

#include <string>

#include "level/Level.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

// A JSON level refused for its size says so in one console line; a level within the limits, or
// one refused for another reason, prints nothing.
TEST(LevelLimits, AJsonLevelRefusedForItsSizeSaysSoOnce)
{
    struct Case {
        const char* counts;
        const char* line;
    };
    const Case cases[] = {
        {R"("hcount":1025,"vcount":1024)",
            "Level big.lvl: 1025 x 1024 tiles is refused (more than 1048576 tiles, "
            "or a negative count)\n"},
        {R"("hcount":-1)",
            "Level big.lvl: -1 x 1 tiles is refused (more than 1048576 tiles, or a negative count)\n"},
        {R"("hcount":1024,"vcount":1024)", ""},
    };
    TestLevelHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        Level& level = host.addLevel("big.lvl");
        testing::internal::CaptureStdout();
        (void)level.readJsonLevelText(std::string(R"({"type":"level","version":"1.0",)") + c.counts + "}");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    testing::internal::CaptureStdout();
    (void)host.addLevel("big.lvl").readJsonLevelText(R"({"type":"level","version":"2.0","hcount":-1})");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
