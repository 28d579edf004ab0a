#include <cstdio>

#include "tests/e2e/EndToEnd.h"

namespace {

// Property ids as they go over the wire.
constexpr uint8_t PropX = 1;
constexpr uint8_t PropY = 2;
constexpr uint8_t PropHurt = 52;
const Bytes Dying = {35, 16};

// Each script message type does one thing that once went wrong; inf is made by the script.
const char* const Script = R"(
global inf = pow(10, 300) * pow(10, 300);
registerServerPackage(200, function(type, p) {
    global shapeless = p.createObject(500, 300, "noshape"); shapeless.hspeed = 1;
    global knocked = p.createObject(300, 600, "noshape"); knocked.hurt(1, 0, 1);
});
registerServerPackage(201, function(type, p) {
    print("moved to " $ shapeless.x $ " " $ shapeless.y $ ", knocked to " $ knocked.x $ " " $ knocked.y $ "\n");
});
registerServerPackage(202, function(type, p) { p.createObject(160, 100, "ghost"); });
registerServerPackage(203, function(type, p) {
    global struck = p.createObject(400, 100, "pot"); struck.hurt(inf, 0, 1);
    p.hurt(inf, 0, 1);
    print("struck " $ struck.x $ " " $ struck.isHurt $ ", player " $ p.x $ " " $ p.isHurt $ "\n");
});
registerServerPackage(204, function(type, p) {
    p.hurt(0, 1, inf - inf);
    print("hearts " $ p.hearts $ " " $ p.isHurt $ "\n");
});
registerServerPackage(206, function(type, p) { print("still serving\n"); });
registerServerPackage(205, function(type, p) {
    p.createLocalObject(p, 40, 50, "pot", string_repeat("a", 70000), 7);
});
)";

bool isCreationOf(const Bytes& message, std::string_view className)
{
    return typeOf(message) == CreateMessage && containsText(message, className);
}

int32_t s24At(const Bytes& message, size_t at) { return int32_t(u24At(message, at) << 8) >> 8; }

// The x positions in a property message that holds positions only.
std::vector<int32_t> positionsX(const Bytes& message)
{
    std::vector<int32_t> xs;
    for (size_t at = 4; at + 4 <= message.size() && (message[at] == PropX || message[at] == PropY); at += 4)
        if (message[at] == PropX)
            xs.push_back(s24At(message, at + 1));
    return xs;
}

std::vector<Bytes> receiveFor(TestClient& client, milliseconds duration)
{
    std::vector<Bytes> got;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (auto m = client.receive(
               std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now())))
        got.push_back(std::move(*m));
    return got;
}

const std::string HeartsMembers = R"(, "maxHearts": 3, "hearts": 3)";

// Alice at (100, 100) in the square with three hearts. The class noshape has no SHAPE line; a
// ghost leaves as soon as it meets Bob.
class ObjectEdgeCases : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
            std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << Script;
            std::ofstream(dir / "world" / "npcs" / "noshape.npc") << "NPC001\n";
            std::ofstream(dir / "world" / "npcs" / "pot.npc") << "NPC001\nSHAPE 16 16\n";
            std::ofstream(dir / "world" / "npcs" / "ghost.npc")
                << "NPC001\nSHAPE 16 16\nSERVERCODE\nfunction onPlayerKnown(pl) { if (pl.username == "
                   "\"bob\") "
                   "this.destroy(); }\nSERVERCODEEND\n";
            writeAccount(dir, "alice", "square.nw", 100, 100, HeartsMembers);
            writeAccount(dir, "bob", "square.nw", 200, 100, HeartsMembers);
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        alice = joinGame("alice", "alice");
        ASSERT_TRUE(alice) << server->console().output();
        (void)receiveQuiet(*alice->client);
    }
    void joinBob()
    {
        bob = joinGame("bob", "bob");
        ASSERT_TRUE(bob) << server->console().output();
    }
    ChildProcess& console() { return server->console(); }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> alice, bob;
};

} // namespace

// A class without a shape is sent with the unknown size 0xFFFF, but moves and knockbacks take it
// as 0: the object goes its half pixel per tick and the knocked one about 97.5 pixels, not four
// billion pixels to the left.
TEST_F(ObjectEdgeCases, ShapelessObjectsMoveByTheirSpeed)
{
    alice->client->sendMessages({message(200)});
    const auto created = waitFor(*alice->client, [](const Bytes& m) { return isCreationOf(m, "noshape"); });
    ASSERT_TRUE(created) << console().output();
    const uint32_t id = u24At(*created, 2);
    const size_t size = 1 + 1 + 3 + 1 + 9 + 3 + 3; // type, kind, id, level name, x, y
    EXPECT_EQ(Bytes(created->begin() + size, created->begin() + size + 4), (Bytes {0xFF, 0xFF, 0xFF, 0xFF}));

    // The object sends its position while it moves: a fixed while, not until the client is quiet.
    std::vector<int32_t> xs;
    for (const Bytes& m : receiveFor(*alice->client, milliseconds(800)))
        if (isPropertiesOf(m, id))
            for (int32_t x : positionsX(m))
                xs.push_back(x);
    ASSERT_FALSE(xs.empty()) << console().output();
    for (int32_t x : xs)
        EXPECT_TRUE(x >= 500 && x < 600) << x;

    alice->client->sendMessages({message(201)});
    ASSERT_TRUE(console().waitForOutput("moved to ")) << console().output();
    const std::string& out = console().output();
    double movedX = 0, movedY = 0, knockedX = 0, knockedY = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("moved to "), "moved to %lf %lf, knocked to %lf %lf",
                  &movedX, &movedY, &knockedX, &knockedY),
        4)
        << out;
    EXPECT_GT(movedX, 500);
    EXPECT_LT(movedX, 600);
    EXPECT_EQ(movedY, 300);
    EXPECT_GE(knockedX, 390); // 97.5 at the nominal step of 0.5; longer ticks go a little further
    EXPECT_LT(knockedX, 420);
    EXPECT_EQ(knockedY, 600);
}

// A ghost removed by its onPlayerKnown as it meets Bob is never introduced to him: not when it
// enters the level Bob watches (and the server goes on), not when Bob joins the level it is in.
// Whoever saw it is told that it went.
TEST_F(ObjectEdgeCases, AnObjectRemovedOnMeetingIsIntroducedToNobody)
{
    joinBob();
    (void)receiveQuiet(*alice->client);
    (void)receiveQuiet(*bob->client);
    alice->client->sendMessages({message(202)});
    const std::vector<Bytes> aliceGot = receiveQuiet(*alice->client, milliseconds(1000));
    for (const Bytes& m : receiveQuiet(*bob->client, milliseconds(300)))
        EXPECT_FALSE(isCreationOf(m, "ghost")) << "Bob was introduced to a removed object";
    const auto seen = std::find_if(
        aliceGot.begin(), aliceGot.end(), [](const Bytes& m) { return isCreationOf(m, "ghost"); });
    if (seen != aliceGot.end()) {
        EXPECT_TRUE(std::any_of(seen, aliceGot.end(),
            [&](const Bytes& m) { return typeOf(m) == RemovedMessage && u24At(m, 1) == u24At(*seen, 2); }));
    }
    alice->client->sendMessages({message(206)});
    EXPECT_TRUE(console().waitForOutput("still serving")) << console().output();
}

TEST_F(ObjectEdgeCases, AnObjectRemovedWhenAJoiningPlayerMeetsItIsNotSentToHim)
{
    alice->client->sendMessages({message(202)});
    const auto ghost = waitFor(*alice->client, [](const Bytes& m) { return isCreationOf(m, "ghost"); });
    ASSERT_TRUE(ghost) << console().output();
    const uint32_t ghostId = u24At(*ghost, 2);

    joinBob();
    const std::vector<Bytes> bobGot = receivedSinceLogin(*bob, milliseconds(500));
    for (const Bytes& m : bobGot)
        EXPECT_FALSE(isCreationOf(m, "ghost")) << "Bob was introduced to a removed object";
    EXPECT_TRUE(waitFor(*alice->client,
        [&](const Bytes& m) { return typeOf(m) == RemovedMessage && u24At(m, 1) == ghostId; }));
}

// A hurt towards an infinite direction hurts neither an object nor a player: no NaN position,
// no hurt sent.
TEST_F(ObjectEdgeCases, AHurtWithAnInfiniteDirectionIsIgnored)
{
    alice->client->sendMessages({message(203)});
    EXPECT_TRUE(console().waitForOutput("struck 400 false, player 100 false")) << console().output();
    for (const Bytes& m : receiveQuiet(*alice->client, milliseconds(800)))
        EXPECT_FALSE(isPropertiesOf(m, alice->netId) && containsBytes(m, {PropHurt})) << "hurt sent";
}

// A NaN damage passes no comparison with the hearts; it must not count as the death blow.
TEST_F(ObjectEdgeCases, ANaNDamageDoesNotKillAPlayerAtFullHearts)
{
    alice->client->sendMessages({message(204)});
    EXPECT_TRUE(console().waitForOutput("hearts 3 false")) << console().output();
    for (const Bytes& m : receiveQuiet(*alice->client, milliseconds(800))) {
        EXPECT_FALSE(isPropertiesOf(m, alice->netId) && containsBytes(m, Dying)) << "died";
        EXPECT_FALSE(isPropertiesOf(m, alice->netId) && containsBytes(m, {PropHurt})) << "hurt sent";
    }
}

// A local-object argument too long for its u16 length goes as the length 0, and the arguments
// after it stay readable.
TEST_F(ObjectEdgeCases, ALocalObjectArgumentTooLongToSendGoesAsLengthZero)
{
    alice->client->sendMessages({message(205)});
    const auto local = waitFor(*alice->client, [](const Bytes& m) { return isCreationOf(m, "pot"); });
    ASSERT_TRUE(local) << console().output();
    // type, kind, id 0, level name, x, y, width, height, class name: then the argument count.
    const size_t count = 1 + 1 + 3 + 1 + 9 + 3 + 3 + 2 + 2 + 1 + 3;
    ASSERT_GT(local->size(), count + 5);
    EXPECT_EQ(local->at(count), 2);
    EXPECT_EQ(Bytes(local->begin() + count + 1, local->begin() + count + 3), (Bytes {0, 0}));
    const size_t second = size_t(local->at(count + 3)) | size_t(local->at(count + 4)) << 8;
    EXPECT_GT(second, 0u);
    EXPECT_EQ(local->size(), count + 5 + second);
}
