/*
 * Checks IdPool. Ids start at 1 and rise, and released ids are reused in release order before any
 * new one. A pool given a maximum returns -1 once every id up to it is out, until a release; the
 * network pool stops at 16777215.
 */
#include <gtest/gtest.h>

#include "engine/IdPool.h"

using namespace Brivell;

TEST(IdPool, HandsOutInOrderAndReusesReleasedIdsOldestFirst)
{
    IdPool pool;
    for (int32_t expected = 1; expected <= 6; ++expected)
        EXPECT_EQ(pool.allocate(), expected);
    // Releasing 5 and then 3 makes the next allocations 5 and 3; only then does the pool hand out
    // a new id, 7.
    pool.release(5);
    pool.release(3);
    EXPECT_EQ(pool.allocate(), 5);
    EXPECT_EQ(pool.allocate(), 3);
    EXPECT_EQ(pool.allocate(), 7);
}

TEST(IdPool, ExhaustedPoolReturnsMinusOneUntilARelease)
{
    IdPool pool(3);
    EXPECT_EQ(pool.allocate(), 1);
    EXPECT_EQ(pool.allocate(), 2);
    EXPECT_EQ(pool.allocate(), 3);
    EXPECT_EQ(pool.allocate(), -1);
    EXPECT_EQ(pool.allocate(), -1);
    pool.release(2);
    EXPECT_EQ(pool.allocate(), 2);
    EXPECT_EQ(pool.allocate(), -1);
}

// Network ids travel as 24-bit fields: a wider id would name another entity on the wire.
TEST(IdPool, NetworkPoolNeverHandsOutAnIdWiderThanTwentyFourBits)
{
    IdPool pool(IdPool::NetworkIdMax);
    int32_t last = 0;
    // Drains the whole network pool, so the last id handed out is its maximum.
    for (int32_t id = pool.allocate(); id != -1; id = pool.allocate())
        last = id;
    EXPECT_EQ(last, 16777215);
    pool.release(77);
    EXPECT_EQ(pool.allocate(), 77);
    EXPECT_EQ(pool.allocate(), -1);
}
