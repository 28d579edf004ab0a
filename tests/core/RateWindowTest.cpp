#include <gtest/gtest.h>

#include "core/RateWindow.h"

using namespace Brivell;

namespace {

using Window = RateWindow<20, 10>;
using Clock = Window::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

} // namespace

// Twenty in any ten seconds; the rest are refused, counted and reported once, a minute after the
// first of them, or at once when final. An idle window is one that forgetting changes nothing of.
TEST(RateWindow, TwentyInTenSecondsThenCountedAndReportedOnce)
{
    const Clock::time_point start = Clock::now();
    Window window;
    EXPECT_TRUE(window.isIdle(start));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(window.take(start + milliseconds(200 * i)));
    EXPECT_EQ(window.takeRefused(start, true), 0u);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(window.take(start + seconds(9)));
    // The first one taken is ten seconds old: one more may go, the next not yet.
    EXPECT_TRUE(window.take(start + seconds(10)));
    EXPECT_FALSE(window.take(start + seconds(10)));

    EXPECT_FALSE(window.isIdle(start + seconds(30))); // refused ones wait for their report
    EXPECT_EQ(window.takeRefused(start + seconds(68), false), 0u);
    EXPECT_EQ(window.takeRefused(start + seconds(69), false), 31u);
    EXPECT_EQ(window.takeRefused(start + seconds(200), false), 0u);
    EXPECT_TRUE(window.isIdle(start + seconds(20)));
    EXPECT_FALSE(window.take(start + milliseconds(10100)));
    EXPECT_EQ(window.takeRefused(start + seconds(11), false), 0u);
    EXPECT_EQ(window.takeRefused(start + seconds(11), true), 1u);
    EXPECT_FALSE(window.isIdle(start + seconds(19))); // the last taken at 10 s
    EXPECT_TRUE(window.isIdle(start + seconds(20)));

    // Two a second, one every half second, never pass twenty in ten seconds.
    Window steady;
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(steady.take(start + milliseconds(500 * i + 1)));

    // Once a minute, from the first.
    OncePerMinute notice;
    EXPECT_TRUE(notice.take(start));
    EXPECT_FALSE(notice.take(start + milliseconds(59999)));
    EXPECT_TRUE(notice.take(start + milliseconds(60000)));
}
