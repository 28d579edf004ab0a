#include <gtest/gtest.h>

#include "core/MessageTypes.h"
#include "server/RelayLimits.h"

using namespace Brivell;
using std::chrono::milliseconds;

// A second's worth at first, then refilled with the time that passed, never beyond a second's worth.
TEST(RelayLimits, TheByteBudgetRefillsContinuouslyUpToOneSecond)
{
    ByteRateBudget budget;
    const RelayClock::time_point t0 {};
    EXPECT_TRUE(budget.take(600, 1000, t0));
    EXPECT_TRUE(budget.take(400, 1000, t0));
    EXPECT_FALSE(budget.take(1, 1000, t0));
    EXPECT_FALSE(budget.take(300, 1000, t0 + milliseconds(250))); // 250 there
    EXPECT_TRUE(budget.take(250, 1000, t0 + milliseconds(250)));
    EXPECT_TRUE(budget.take(1000, 1000, t0 + milliseconds(60000)));
    EXPECT_FALSE(budget.take(1, 1000, t0 + milliseconds(60000)));

    OncePerMinute notice;
    EXPECT_TRUE(notice.take(t0));
    EXPECT_FALSE(notice.take(t0 + milliseconds(59999)));
    EXPECT_TRUE(notice.take(t0 + milliseconds(60000)));
}

// Per sender and property the latest value waits; a sender that left is forgotten; one message 7
// per sender comes out, and the bytes held are counted throughout.
TEST(RelayLimits, WaitingPropertiesKeepTheLatestValueOfEach)
{
    WaitingProperties waiting;
    const uint8_t x1[] = {1, 0, 0};
    const uint8_t x2[] = {2, 0, 0};
    const uint8_t head[] = {3, 'a', 'b', 'c'};
    waiting.put(7, 1, x1, 3);
    waiting.put(7, 28, head, 4);
    waiting.put(7, 1, x2, 3);
    waiting.put(9, 1, x1, 3);
    waiting.put(5, 1, x1, 3);
    EXPECT_EQ(waiting.bytes(), 13u);
    waiting.forget(5);
    waiting.forget(6);
    EXPECT_EQ(waiting.bytes(), 10u);
    const std::vector<ByteBuffer> messages = waiting.takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    const std::string_view expected7("\x07\x07\x00\x00\x01\x02\x00\x00\x1C\x03"
                                     "abc",
        13);
    EXPECT_EQ(messages[0].view(), expected7);
    EXPECT_EQ(messages[1].view(), std::string_view("\x07\x09\x00\x00\x01\x01\x00\x00", 8));
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(waiting.bytes(), 0u);
}
