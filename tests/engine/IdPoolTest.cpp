#include <gtest/gtest.h>

#include "engine/IdPool.h"

using namespace Brivell;

TEST(IdPool, HandsOutInOrderAndReusesReleasedIdsOldestFirst)
{
    IdPool pool;
    for (int32_t expected = 1; expected <= 6; ++expected)
        EXPECT_EQ(pool.allocate(), expected);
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

TEST(IdPool, NetworkIdsFitTwentyFourBits)
{
    EXPECT_EQ(IdPool::NetworkIdMax, 16777215);
    EXPECT_EQ(IdPool::EntityIdMax, 1000000000);
}
