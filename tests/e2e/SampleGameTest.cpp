// The sample world plays as a small game: the village chest hands out the fire rod once, the rod
// bursts ahead of its holder, and the greeter heals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t WeaponFired = 9;
constexpr uint8_t PropertiesMessage = 7;
constexpr uint8_t WeaponAdded = 18;
constexpr uint8_t TriggerMessage = 20;
constexpr uint8_t LeapsMessage = 31;
constexpr uint8_t FlagMessage = 36;

// The sample with the account "hero" standing in level at (x, y) with these hearts.
std::unique_ptr<ServerProcess> startSample(
    const FakeAccountService& service, const char* level, int x, int y, double hearts = 3)
{
    return ServerProcess::startInTempDir(SampleWorld,
        [&](const fs::path& dir) {
            writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
            std::ofstream(dir / "accounts" / "hero.json")
                << R"({"type": "playerProperties", "version": "1.0", "level": ")" << level << R"(", "x": )"
                << x << R"(, "y": )" << y << R"(, "dir": 2, "maxHearts": 3, "hearts": )" << hearts << "}";
        },
        {"sh", "-c", "exec \"$@\" 2>&1", "sh"});
}

// A step right from (x, y), so that what stands 8 pixels ahead is touched; what the client got
// from its join on.
std::vector<Bytes> stepRight(JoinedClient& joined, uint32_t x, uint32_t y)
{
    std::vector<Bytes> messages = joined.joinMessages;
    const std::optional<uint8_t> counter = pushAndLearnCounter(*joined.client, joined.netId, x, y);
    EXPECT_TRUE(counter);
    joined.client->sendMessages({moveReport(counter.value_or(0), x + 2, y)});
    for (Bytes& m : receiveQuiet(*joined.client, std::chrono::milliseconds(800)))
        messages.push_back(std::move(m));
    return messages;
}

} // namespace

TEST(SampleGame, TheChestGivesTheFireRodOnceAndTheRodBurstsAhead)
{
    FakeAccountService service;
    auto server = startSample(service, "village.nw", 296, 192);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto hero = joinGame("hero", "Hero");
    ASSERT_TRUE(hero) << server->console().output();
    const std::vector<Bytes> got = stepRight(*hero, 296, 192);
    ChildProcess& console = server->console();
    ASSERT_TRUE(console.waitForOutput("chest: opened")) << console.output();
    EXPECT_TRUE(console.waitForOutput("level ready: 64 x 64 tiles")) << console.output();

    const std::vector<Bytes> flags = ofType(got, FlagMessage);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_TRUE(containsText(flags[0], "village.chest"));
    const std::vector<Bytes> weapons = ofType(got, WeaponAdded);
    ASSERT_EQ(weapons.size(), 1u);
    EXPECT_TRUE(containsText(weapons[0], "Fire Rod"));
    const std::vector<Bytes> triggers = ofType(got, TriggerMessage);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_TRUE(containsText(triggers[0], "opened"));
    EXPECT_TRUE(containsText(triggers[0], "hero"));

    // Facing down (the fire message's direction) from (298, 192): the burst lands at (306, 232).
    ByteBuffer fire(WeaponFired);
    fire.writeU8(2);
    fire.writeU16(0);
    hero->client->sendMessages({Bytes(fire.data(), fire.data() + fire.size())});
    const std::vector<Bytes> afterFire = receiveQuiet(*hero->client, std::chrono::milliseconds(800));
    EXPECT_TRUE(console.waitForOutput("fire rod: fired")) << console.output();
    const std::vector<Bytes> leaps = ofType(afterFire, LeapsMessage);
    ASSERT_EQ(leaps.size(), 1u);
    EXPECT_TRUE(containsText(leaps[0], "village.nw"));
    EXPECT_TRUE(ofType(afterFire, WeaponAdded).empty()); // still one chest's worth
}

TEST(SampleGame, TheGreeterHealsAWoundedPlayer)
{
    FakeAccountService service;
    auto server = startSample(service, "square.nw", 296, 320, 1);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto hero = joinGame("hero", "Hero");
    ASSERT_TRUE(hero) << server->console().output();
    const std::vector<Bytes> got = stepRight(*hero, 296, 320);
    EXPECT_GE(findMessage(got, PropertiesMessage, "Rest a while, hero."), 0) << server->console().output();
}
