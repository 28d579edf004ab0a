#include <thread>

#include "tests/e2e/EndToEnd.h"

namespace {

// Message types and property pairs as they go over the wire.
constexpr uint8_t Slay = 10;
constexpr uint8_t ServerTable = 37;
const Bytes EndSwing = {Properties, 0, 35, 0}; // the client's own action property: idle
const Bytes Dying = {35, 16};
const Bytes Standing = {35, 0};
Bytes heartsPair(uint32_t tenths)
{
    return {17, uint8_t(tenths), uint8_t(tenths >> 8), uint8_t(tenths >> 16)};
}

// The hurt comes first among the changes a hurt marks: its id, a u16 time and two s24 directions,
// then the hearts.
bool hurtThenHearts(const Bytes& message, uint32_t tenths)
{
    const Bytes hearts = heartsPair(tenths);
    return message.size() >= 17 && message[4] == 52
        && std::equal(hearts.begin(), hearts.end(), message.begin() + 13);
}

// The first property message about netId that holds part; none when none comes in time.
std::optional<Bytes> waitForPair(TestClient& client, uint32_t netId, const Bytes& part, milliseconds timeout)
{
    return waitFor(
        client, [&](const Bytes& m) { return isPropertiesOf(m, netId) && containsBytes(m, part); }, timeout);
}

// Alice at (480, 512) faces right, Bob at (504, 512) faces left: each stands in the other's swing.
// Both have sword power 1 and three full hearts; Bob starts with bobHearts.
class PlayerLife : public ::testing::Test {
protected:
    void start(int bobHearts, const std::string& script = "")
    {
        server = startWithAccounts(service, SampleWorld, [&](const fs::path& dir) {
            writeFighter(dir, "alice", 480, 3, 3);
            writeFighter(dir, "bob", 504, 1, bobHearts);
            if (!script.empty())
                std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << script;
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        alice = joinGame("alice", "Alice");
        ASSERT_TRUE(alice) << server->console().output();
        bob = joinGame("bob", "Bob");
        ASSERT_TRUE(bob) << server->console().output();
        (void)receiveQuiet(*alice->client);
        (void)receiveQuiet(*bob->client);
    }
    static void writeFighter(const fs::path& dir, const std::string& name, int x, int facing, int hearts)
    {
        writeAccount(dir, name, "level13.nw", x, 512,
            R"(, "dir": )" + std::to_string(facing) + R"(, "head": "head0.png", "maxHearts": 3, "hearts": )"
                + std::to_string(hearts) + R"(, "swordPower": 1)");
    }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> alice, bob;
};

} // namespace

// A swing costs Bob one heart and starts his hurt, which he and Alice both learn; a second swing
// while Alice is frozen and Bob is still guarded changes nothing, and ending the swing ends it.
TEST_F(PlayerLife, SlayHurtsTheOtherPlayerOnce)
{
    start(3);
    alice->client->sendMessages({{Slay}});
    const std::optional<Bytes> own
        = waitForPair(*bob->client, bob->netId, heartsPair(20), milliseconds(3000));
    ASSERT_TRUE(own) << server->console().output();
    EXPECT_TRUE(hurtThenHearts(*own, 20));
    const std::optional<Bytes> seen
        = waitForPair(*alice->client, bob->netId, heartsPair(20), milliseconds(1000));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(hurtThenHearts(*seen, 20));

    alice->client->sendMessages({{Slay}, EndSwing});
    for (const Bytes& m : receiveQuiet(*bob->client, milliseconds(1500)))
        EXPECT_FALSE(isPropertiesOf(m, bob->netId) && containsBytes(m, heartsPair(10))) << "hurt again";
}

// Without a script Bob dies: the dying action with full hearts and no speed, and about five
// seconds later he stands again; a swing while he is dying changes nothing.
TEST_F(PlayerLife, HeartsRunningOutDieAndRespawnAfterFiveSeconds)
{
    start(1);
    alice->client->sendMessages({{Slay}});
    const std::optional<Bytes> died = waitForPair(*bob->client, bob->netId, Dying, milliseconds(3000));
    ASSERT_TRUE(died) << server->console().output();
    const auto diedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(hurtThenHearts(*died, 30));
    for (const Bytes& pair : {Bytes {6, 0, 0}, Bytes {7, 0, 0}})
        EXPECT_TRUE(containsBytes(*died, pair));
    EXPECT_TRUE(waitForPair(*alice->client, bob->netId, Dying, milliseconds(1000)));
    alice->client->sendMessages({EndSwing});

    std::this_thread::sleep_for(milliseconds(1500));
    alice->client->sendMessages({{Slay}});
    std::this_thread::sleep_for(milliseconds(200));
    alice->client->sendMessages({EndSwing});

    std::optional<Bytes> stood;
    const auto deadline = diedAt + std::chrono::seconds(15);
    while (!stood && std::chrono::steady_clock::now() < deadline) {
        auto m = bob->client->receive(milliseconds(500));
        if (!m || !isPropertiesOf(*m, bob->netId))
            continue;
        EXPECT_FALSE(containsBytes(*m, heartsPair(20))) << "hurt while dying";
        if (containsBytes(*m, Standing))
            stood = m;
    }
    ASSERT_TRUE(stood) << server->console().output();
    const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - diedAt);
    EXPECT_GE(waited.count(), 4800);
}

// A script that handles the death decides what it means: here a write to `server`, which every
// player receives, and no dying action.
TEST_F(PlayerLife, ScriptHandlesTheDeath)
{
    start(1, R"(registerGameEvent(GAME_EVENT_PLAYER_DIES, function(p) { server.deaths = 1; });)");
    alice->client->sendMessages({{Slay}});
    std::vector<Bytes> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (ofType(got, ServerTable).empty() && std::chrono::steady_clock::now() < deadline)
        if (auto m = bob->client->receive(milliseconds(200)))
            got.push_back(*m);
    alice->client->sendMessages({EndSwing});
    const std::vector<Bytes> tables = ofType(got, ServerTable);
    ASSERT_EQ(tables.size(), 1u) << server->console().output();
    EXPECT_EQ(Bytes(tables[0].begin() + 1, tables[0].begin() + 8), (Bytes {6, 'd', 'e', 'a', 't', 'h', 's'}));
    for (const Bytes& m : receiveQuiet(*bob->client, milliseconds(800)))
        got.push_back(m);
    for (const Bytes& m : got)
        EXPECT_FALSE(isPropertiesOf(m, bob->netId) && containsBytes(m, Dying));
}

// A script that handles the respawn is called when the five seconds are over, and the player is
// not stood up by the server.
TEST_F(PlayerLife, ScriptHandlesTheRespawn)
{
    start(1,
        R"(registerGameEvent(GAME_EVENT_PLAYER_RESPAWN, function(p) { print("back from the dead\n"); });)");
    alice->client->sendMessages({{Slay}});
    ASSERT_TRUE(waitForPair(*bob->client, bob->netId, Dying, milliseconds(3000)));
    alice->client->sendMessages({EndSwing});
    EXPECT_TRUE(server->console().waitForOutput("back from the dead"));
    for (const Bytes& m : receiveQuiet(*bob->client, milliseconds(500)))
        EXPECT_FALSE(isPropertiesOf(m, bob->netId) && containsBytes(m, Standing));
}
