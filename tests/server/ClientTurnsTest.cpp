#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "server/ClientTurns.h"

using namespace Brivell;
using std::chrono::milliseconds;

// With time for everyone and none spent, the walk starts one further round the ring of ids each
// tick, whatever order the ids come in and as clients come and go.
TEST(ClientTurns, TheFirstTurnMovesRoundTheRing)
{
    ClientTurns turns(milliseconds(10));
    const struct {
        std::vector<uint32_t> ids;
        std::vector<uint32_t> order;
    } ticks[] = {
        {{9, 2, 5}, {2, 5, 9}},
        {{5, 9, 2}, {5, 9, 2}},
        {{2, 5, 9}, {9, 2, 5}},
        {{9, 5, 2}, {2, 5, 9}},
        {{2, 9, 7}, {7, 9, 2}}, // 5 left, 7 came
        {{2}, {2}},
    };
    for (const auto& tick : ticks) {
        turns.startTick();
        EXPECT_EQ(turns.turnOrder(tick.ids), tick.order);
    }
}

// Clients that each always have messages, each message taking 1 ms, each client at most maxEach
// ms a tick, all of them at most 10 ms a tick: every client gets its turn within the ticks that
// the ring takes to come round, and over whole rounds all get the same time, give or take one
// turn. The time spent in a tick never goes past the bound by more than one message.
TEST(ClientTurns, BusyClientsTakeTurnsAndNoneIsStarved)
{
    const struct {
        uint32_t clients;
        uint32_t maxEach;
    } cases[] = {{64, 2}, {12, 2}, {5, 2}, {3, 4}, {40, 1}, {7, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clients << " clients, " << c.maxEach << " ms each");
        ClientTurns turns(milliseconds(10));
        std::vector<uint32_t> ids;
        for (uint32_t id = 1; id <= c.clients; ++id)
            ids.push_back(id * 3);
        std::map<uint32_t, uint32_t> served;
        std::map<uint32_t, uint32_t> lastServedTick;
        const uint32_t perTick = 10;
        const uint32_t ticksPerRound = (c.clients * c.maxEach + perTick - 1) / perTick;
        const uint32_t ticks = ticksPerRound * 20;
        for (uint32_t tick = 0; tick < ticks; ++tick) {
            turns.startTick();
            for (const uint32_t id : turns.turnOrder(ids)) {
                if (!turns.hasTimeLeft()) {
                    turns.reachedWithoutTime(id);
                    continue;
                }
                for (uint32_t ms = 0; ms < c.maxEach && turns.hasTimeLeft(); ++ms) {
                    turns.charge(id, milliseconds(1));
                    ++served[id];
                    lastServedTick[id] = tick;
                }
            }
            EXPECT_LE(turns.spent(), milliseconds(perTick));
            for (const uint32_t id : ids)
                if (tick >= ticksPerRound)
                    EXPECT_LE(tick - lastServedTick[id], ticksPerRound) << id << " at tick " << tick;
        }
        const auto [least, most] = std::minmax_element(
            served.begin(), served.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_EQ(served.size(), size_t(c.clients));
        EXPECT_LE(most->second - least->second, c.maxEach);
    }
}

// 30 clients that each always have 2 ms of messages and one that sends a cheap message each tick:
// once each busy one has had a turn (6 ticks), the cheap one, having taken least, is served every
// tick.
TEST(ClientTurns, ACheapClientIsServedEveryTickAmongBusyOnes)
{
    ClientTurns turns(milliseconds(10));
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= 31; ++id)
        ids.push_back(id);
    constexpr uint32_t Cheap = 17;
    for (int tick = 0; tick < 100; ++tick) {
        turns.startTick();
        bool cheapServed = false;
        for (const uint32_t id : turns.turnOrder(ids)) {
            if (!turns.hasTimeLeft()) {
                turns.reachedWithoutTime(id);
                continue;
            }
            if (id == Cheap) {
                turns.charge(id, std::chrono::microseconds(50));
                cheapServed = true;
                continue;
            }
            for (int ms = 0; ms < 2 && turns.hasTimeLeft(); ++ms)
                turns.charge(id, milliseconds(1));
        }
        if (tick >= 6)
            EXPECT_TRUE(cheapServed) << tick;
    }
}

TEST(ClientTurns, ASharePartOfTheTimeIsLeftForTheRest)
{
    ClientTurns turns(milliseconds(10));
    turns.startTick();
    turns.charge(1, milliseconds(4));
    EXPECT_TRUE(turns.hasTimeLeft(0.5));
    turns.charge(2, milliseconds(1));
    EXPECT_FALSE(turns.hasTimeLeft(0.5));
    EXPECT_TRUE(turns.hasTimeLeft());
    turns.charge(1, milliseconds(5));
    EXPECT_FALSE(turns.hasTimeLeft());
    turns.startTick();
    EXPECT_TRUE(turns.hasTimeLeft(0.5));
}
