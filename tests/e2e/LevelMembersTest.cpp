#include "tests/e2e/EndToEnd.h"

namespace {

constexpr uint8_t ReadLevel = 201;
constexpr uint8_t ChangeLevel = 202;
constexpr uint8_t CreateInLevel = 203;

// The level's script object comes with its init event. Each handler answers through the shared
// table `server`, whose entries every client receives.
constexpr const char* Script = R"(
global square = null;
registerGameEvent(GAME_EVENT_LEVEL_INIT, function(level) { global square; if (square === null) square = level; });
registerServerPackage(201, function(type, player)
{
    square.foo = 5;
    square.x = 7;
    server.levelRead = "read " $ square.hcount $ " " $ square.vcount $ " " $ square.x $ " " $ square.foo
        $ " " $ square._U.x;
});
registerServerPackage(202, function(type, player)
{
    square.modifyTiles(1, 2, [[0x0ABCDE12]]);
    square.addLocalObject(48, 64, "greeter");
    server.levelChanged = "changed " $ square.getTile(1, 2, 0);
});
registerServerPackage(203, function(type, player)
{
    var made = square.createObject(80, 96, "echo", "first", "second");
    server.levelCreated = "created " $ typeof(made);
});
)";

// The server on a copy of the sample whose accounts "hero" and "guest" stand in the square (given a
// tile layer), with the script above and a class "echo" whose onCreated shares its two arguments.
class LevelMembers : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
            writeAccount(dir, "hero", "square.nw", 100, 100);
            writeAccount(dir, "guest", "square.nw", 100, 100);
            std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << Script;
            // One tile, so that the square has a tile layer.
            std::ofstream(dir / "world" / "square.nw", std::ios::app) << "BOARD 0 0 1 0 AA\n";
            std::ofstream(dir / "world" / "npcs" / "echo.npc")
                << "NPC001\nIMAGE door.png\nSHAPE 16 16\nSERVERCODE\n"
                   "function onCreated(a, b) { server.echoArgs = \"args \" $ a $ \" \" $ b; "
                   "}\nSERVERCODEEND\n";
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        hero = joinGame("hero", "Hero");
        ASSERT_TRUE(hero) << server->console().output();
        heroSaw = receivedSinceLogin(*hero);
    }

    // What the hero receives up to the table entry holding the text.
    std::vector<Bytes> askHero(uint8_t type, const std::string& answer)
    {
        hero->client->sendMessages({{type}});
        std::vector<Bytes> messages;
        while (auto m = hero->client->receive(std::chrono::milliseconds(5000))) {
            messages.push_back(std::move(*m));
            if (typeOf(messages.back()) == SERVER_PACKET_SERVER_TABLE
                && containsText(messages.back(), answer))
                return messages;
        }
        ADD_FAILURE() << "no " << answer << "\n" << server->console().output();
        return messages;
    }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> hero;
    std::vector<Bytes> heroSaw;
};

} // namespace

// The properties read as they are; writes, to their names too, land in the level's dict.
TEST_F(LevelMembers, PropertiesAndTheDict) { (void)askHero(ReadLevel, "read 64 64 0 5 7"); }

// Tiles and local objects change on the server only: the hero is told nothing, a client that
// receives the level later gets both.
TEST_F(LevelMembers, ChangesReachOnlyLaterClients)
{
    const Bytes tile = {0x12, 0xDE, 0xBC, 0x0A};
    const long heroLevel = findMessage(heroSaw, SERVER_PACKET_LEVEL, "square.nw");
    ASSERT_GE(heroLevel, 0);
    EXPECT_FALSE(containsText(heroSaw[size_t(heroLevel)], "greeter"));

    for (const Bytes& m : askHero(ChangeLevel, "changed 180149778"))
        EXPECT_NE(typeOf(m), SERVER_PACKET_LEVEL);

    auto guest = joinGame("guest", "Guest");
    ASSERT_TRUE(guest) << server->console().output();
    const long guestLevel = findMessage(guest->joinMessages, SERVER_PACKET_LEVEL, "square.nw");
    ASSERT_GE(guestLevel, 0);
    const Bytes& level = guest->joinMessages[size_t(guestLevel)];
    EXPECT_TRUE(containsBytes(level, tile));
    EXPECT_TRUE(containsText(level, "greeter"));
    EXPECT_TRUE(containsText(level, "door"));
}

// The object is in the world when createObject returns: its onCreated has run with the extra
// arguments last first, and the watching client has its class and creation data before the
// handler's answer, all from one tick.
TEST_F(LevelMembers, CreateObjectAddsAtOnce)
{
    const std::vector<Bytes> messages = askHero(CreateInLevel, "created Npc");
    const long args = findMessage(messages, SERVER_PACKET_SERVER_TABLE, "args second first");
    const long npcClass = findMessage(messages, SERVER_PACKET_NPC_CLASS, "echo");
    const long created = findMessage(messages, SERVER_PACKET_ENTITY_CREATE, "echo");
    ASSERT_GE(args, 0) << server->console().output();
    ASSERT_GE(npcClass, 0);
    ASSERT_GE(created, 0);
    EXPECT_LT(npcClass, created);
    EXPECT_LT(created, long(messages.size()) - 1);
}
