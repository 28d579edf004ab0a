#include "tests/e2e/EndToEnd.h"

namespace {

// Each script message type runs a few common members on the player that sent it.
const char* const Script = R"(
registerServerPackage(200, function(type, p) { p.createExplosion(2, 600, 600); p.createExplosion(1000, 60.9, 70, 0); });
registerServerPackage(201, function(type, p) { p.chat = "hello"; p.chat = 5; });
registerServerPackage(202, function(type, p) { p.hearts = 10; });
registerServerPackage(203, function(type, p) { p.setShirtColour("nosuchcolour"); });
registerServerPackage(204, function(type, p) { p.setShirtColour(255, 0, 0); });
registerServerPackage(205, function(type, p) { p.client.score = 5; });
registerServerPackage(206, function(type, p) { p.setTimer(0.1, "ping"); });
registerGameEvent(GAME_EVENT_PLAYER_TIMER, function(p, name) { print("timer " $ name $ "\n"); });
registerServerPackage(207, function(type, p) { p.setTile(1, 2, 77); print("tile " $ p.getTile(1, 2) $ "\n"); });
registerServerPackage(208, function(type, p) {
    registerAdvancedLevelObjectFunction("hurt", function(dx) { print("own hurt " $ dx $ " in " $ this.levelName $ "\n"); });
    p.hurt(3);
});
registerServerPackage(209, function(type, p) { p.createLocalObject(p, 40, 50, "pot", 7, "two"); });
registerServerPackage(211, function(type, p) { p.warp("level13.nw", 30, 40); });
registerServerPackage(210, function(type, p) { p.hurt(1, 0, 0.5); });
registerServerPackage(212, function(type, p) { p.createObject(130, 100, "crate"); });
)";

// Property 45 with the shirt (colour 2) red: 24 bytes of colours after the id, 4 per colour.
bool holdsRedShirt(const Bytes& message)
{
    for (size_t at = 4; at + 25 <= message.size(); ++at)
        if (message[at] == 45
            && Bytes(message.begin() + long(at) + 9, message.begin() + long(at) + 13)
                == Bytes {0xFF, 0, 0, 0xFF})
            return true;
    return false;
}

// The fixture's players have two hearts of three.
const std::string HeartsMembers = R"(, "maxHearts": 3, "hearts": 2)";

// Alice at (100, 100) and Bob at (200, 100) in the square, which has a row of tiles; the classes
// pot and crate exist only for scripts.
class ObjectMembers : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
            std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << Script;
            std::ofstream(dir / "world" / "npcs" / "pot.npc") << "NPC001\nSHAPE 16 16\n";
            std::ofstream(dir / "world" / "npcs" / "crate.npc")
                << "NPC001\nSHAPE 16 16\nSERVERCODE\nfunction onCreated() { this.canCarry = true; "
                   "}\nSERVERCODEEND\n";
            std::ofstream(dir / "world" / "square.nw", std::ios::app)
                << "BOARD 0 2 64 0 " << std::string(128, 'A') << "\n";
            writeAccount(dir, "alice", "square.nw", 100, 100, HeartsMembers);
            writeAccount(dir, "bob", "square.nw", 200, 100, HeartsMembers);
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        alice = joinGame("alice", "Alice");
        ASSERT_TRUE(alice) << server->console().output();
        bob = joinGame("bob", "Bob");
        ASSERT_TRUE(bob) << server->console().output();
        aliceSaw = alice->joinMessages;
        for (Bytes& m : receiveQuiet(*alice->client))
            aliceSaw.push_back(std::move(m));
        (void)receiveQuiet(*bob->client);
    }
    ChildProcess& console() { return server->console(); }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> alice, bob;
    std::vector<Bytes> aliceSaw; // what Alice received up to the quiet after both joins
};

} // namespace

// An explosion reaches every player of the level with its power clamped to one byte (the second
// has no pieces and hurts nobody); Alice's
// chat, hearts (capped at fullHearts), shirt and client table reach both players, and an unknown
// colour name sends nothing.
TEST_F(ObjectMembers, ChangesReachTheWatchingPlayers)
{
    alice->client->sendMessages({message(200)});
    for (TestClient* client : {alice->client.get(), bob->client.get()}) {
        const auto first = waitFor(*client, [](const Bytes& m) { return typeOf(m) == ExplosionMessage; });
        ASSERT_TRUE(first) << console().output();
        EXPECT_EQ(
            *first, (Bytes {30, 9, 's', 'q', 'u', 'a', 'r', 'e', '.', 'n', 'w', 2, 88, 2, 0, 88, 2, 0, 31}));
        const auto second = waitFor(*client, [](const Bytes& m) { return typeOf(m) == ExplosionMessage; });
        ASSERT_TRUE(second);
        EXPECT_EQ(*second,
            (Bytes {30, 9, 's', 'q', 'u', 'a', 'r', 'e', '.', 'n', 'w', 255, 60, 0, 0, 70, 0, 0, 0}));
    }

    const uint32_t id = alice->netId;
    alice->client->sendMessages({message(201), message(202)});
    const Bytes chat = {37, 5, 0, 'h', 'e', 'l', 'l', 'o'};
    const Bytes hearts = {17, 30, 0, 0};
    for (TestClient* client : {alice->client.get(), bob->client.get()}) {
        bool chatSeen = false, heartsSeen = false;
        EXPECT_TRUE(waitFor(*client,
            [&](const Bytes& m) {
                chatSeen = chatSeen || (isPropertiesOf(m, id) && containsBytes(m, chat));
                heartsSeen = heartsSeen || (isPropertiesOf(m, id) && containsBytes(m, hearts));
                return chatSeen && heartsSeen;
            }))
            << chatSeen << heartsSeen;
    }

    alice->client->sendMessages({message(203)});
    for (const Bytes& m : receiveQuiet(*bob->client, milliseconds(500)))
        EXPECT_FALSE(isPropertiesOf(m, id) && holdsRedShirt(m)) << "an unknown colour name changed the shirt";
    alice->client->sendMessages({message(204)});
    EXPECT_TRUE(
        waitFor(*bob->client, [&](const Bytes& m) { return isPropertiesOf(m, id) && holdsRedShirt(m); }));

    alice->client->sendMessages({message(205)});
    for (TestClient* client : {alice->client.get(), bob->client.get()}) {
        const auto table = waitFor(*client, [](const Bytes& m) { return typeOf(m) == ClientTable; });
        ASSERT_TRUE(table);
        EXPECT_EQ(u24At(*table, 1), id);
        EXPECT_TRUE(containsText(*table, "score"));
    }
}

// A named timer fires the player timer event under its server-side name; tiles change on the
// server without a word to the clients; a registered function replaces the built-in hurt.
TEST_F(ObjectMembers, TimersTilesAndRegisteredFunctions)
{
    alice->client->sendMessages({message(206), message(207)});
    EXPECT_TRUE(console().waitForOutput("timer $sping")) << console().output();
    EXPECT_TRUE(console().waitForOutput("tile 77")) << console().output();
    for (TestClient* client : {alice->client.get(), bob->client.get()})
        for (const Bytes& m : receiveQuiet(*client, milliseconds(500)))
            EXPECT_NE(typeOf(m), LevelMessage);

    alice->client->sendMessages({message(208)});
    EXPECT_TRUE(console().waitForOutput("own hurt 3 in square.nw")) << console().output();
    for (const Bytes& m : receiveQuiet(*bob->client, milliseconds(500)))
        EXPECT_FALSE(isPropertiesOf(m, alice->netId) && containsBytes(m, {52})) << "the built-in hurt ran";
}

// A client-side object goes to the player named only, its class once; a warp sends the new
// level, then the level change.
TEST_F(ObjectMembers, LocalObjectsAndWarp)
{
    alice->client->sendMessages({message(209), message(209)});
    std::vector<Bytes> got;
    for (int created = 0; created < 2;) {
        auto m = alice->client->receive(milliseconds(3000));
        ASSERT_TRUE(m) << console().output();
        created += typeOf(*m) == CreateMessage && containsText(*m, "pot");
        got.push_back(std::move(*m));
    }
    const std::vector<Bytes> classes = ofType(got, ClassMessage);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_TRUE(containsText(classes[0], "pot"));
    EXPECT_EQ(typeOf(got.front()), ClassMessage);
    for (const Bytes& m : receiveQuiet(*bob->client, milliseconds(500)))
        EXPECT_FALSE(containsText(m, "pot"));

    alice->client->sendMessages({message(211)});
    const auto warped = receiveUntil(*alice->client, LevelChange);
    ASSERT_TRUE(warped) << console().output();
    const auto level = std::find_if(warped->begin(), warped->end(),
        [](const Bytes& m) { return typeOf(m) == LevelMessage && containsText(m, "level13.nw"); });
    EXPECT_NE(level, warped->end());
    EXPECT_TRUE(containsText(warped->back(), "level13.nw"));
}

// A liftable object that Alice lifts is shown lifted to Bob; a hurt asks Alice's client to throw
// it, and her answer reaches Bob.
TEST_F(ObjectMembers, LiftAndThrowOfALiftableObject)
{
    alice->client->sendMessages({message(212)});
    const auto crate = waitFor(*alice->client,
        [](const Bytes& m) { return typeOf(m) == CreateMessage && containsText(m, "crate"); });
    ASSERT_TRUE(crate) << console().output();
    const uint32_t crateId = u24At(*crate, 2);
    ByteBuffer lift(ClientLift);
    lift.writeU24(crateId);
    alice->client->sendMessages({Bytes(lift.data(), lift.data() + lift.size())});
    const auto lifted = waitFor(*bob->client, [](const Bytes& m) { return typeOf(m) == LiftMessage; });
    ASSERT_TRUE(lifted) << console().output();
    EXPECT_EQ(u24At(*lifted, 1), alice->netId);
    EXPECT_EQ(u24At(*lifted, 4), crateId);

    alice->client->sendMessages({message(210)});
    ASSERT_TRUE(waitFor(*alice->client, [](const Bytes& m) { return typeOf(m) == ThrowRequest; }))
        << console().output();
    ByteBuffer toss(ClientThrow);
    toss.writeU24(150);
    toss.writeU24(100);
    toss.writeU8(3);
    alice->client->sendMessages({Bytes(toss.data(), toss.data() + toss.size())});
    const auto thrown = waitFor(*bob->client, [](const Bytes& m) { return typeOf(m) == ThrowMessage; });
    ASSERT_TRUE(thrown) << console().output();
    EXPECT_EQ(*thrown,
        (Bytes {ThrowMessage, uint8_t(crateId), uint8_t(crateId >> 8), uint8_t(crateId >> 16), 150, 0, 0, 100,
            0, 0, 3}));
}

// The sample script's message 201: the player's chat and a bomb below it, which every player of
// the level sees.
TEST(SampleScript, DropsABombOnMessage201)
{
    FakeAccountService service;
    auto server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
        writeAccount(dir, "alice", "square.nw", 100, 100);
        writeAccount(dir, "bob", "square.nw", 200, 100);
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto alice = joinGame("alice", "Alice");
    ASSERT_TRUE(alice) << server->console().output();
    auto bob = joinGame("bob", "Bob");
    ASSERT_TRUE(bob) << server->console().output();
    (void)receiveQuiet(*bob->client);
    alice->client->sendMessages({message(201)});
    const auto blast = waitFor(*bob->client, [](const Bytes& m) { return typeOf(m) == ExplosionMessage; });
    ASSERT_TRUE(blast) << server->console().output();
    EXPECT_EQ(
        *blast, (Bytes {30, 9, 's', 'q', 'u', 'a', 'r', 'e', '.', 'n', 'w', 1, 116, 0, 0, 148, 0, 0, 31}));
    EXPECT_TRUE(waitFor(*bob->client,
        [&](const Bytes& m) { return isPropertiesOf(m, alice->netId) && containsText(m, "Bomb!"); }));
}
