/*
 * Checks that table callbacks forward script writes to a host. The recording host stores each
 * change as a pair of the player and the key, with null as the player for the client table, and
 * the test compares that record, in order, against the writes it made.
 */
#include <gtest/gtest.h>

#include "TestNetWorld.h"
#include "objects/TableCallbacks.h"

using namespace Brivell;

namespace {

struct Host : IClientTableHost, IPlayerTableHost {
    void onClientTableChanged(sgs_Context*, sgs_Variable key, sgs_Variable) override
    {
        calls.push_back({nullptr, sgs_GetStringPtrP(&key)});
    }
    void onPlayerTableChanged(
        sgs_Context*, AdvancedLevelObject& player, sgs_Variable key, sgs_Variable) override
    {
        calls.push_back({&player, sgs_GetStringPtrP(&key)});
    }
    std::vector<std::pair<AdvancedLevelObject*, std::string>> calls;
};

// Script writes reach the host, with the player of a per-player table; silent writes do not.
TEST(TableCallbacks, PassScriptWritesToTheirHost)
{
    TestNetEngine engine;
    sgs_Context* C = engine.getScriptEngine();
    Host host;
    TestPlayer player;
    // Each table takes its callback; the per-player one also holds the player it passes on to the
    // host.
    UserTable client(C, std::make_unique<ClientTableCallback>(host));
    UserTable perPlayer(C, std::make_unique<PlayerTableCallback>(host, player));
    client.set(C, "a", sgs_MakeInt(1), false);
    perPlayer.set(C, "b", sgs_MakeInt(1), false);
    perPlayer.set(C, "c", sgs_MakeInt(1), true);
    // Only a and b: c was written with the last argument true, so no call reached the host for it.
    const std::vector<std::pair<AdvancedLevelObject*, std::string>> expected {{nullptr, "a"}, {&player, "b"}};
    EXPECT_EQ(host.calls, expected);
}

} // namespace
