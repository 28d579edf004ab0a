#include "tests/e2e/EndToEnd.h"

namespace {

// A box in level13.nw whose server code keeps it in the global theBox, and a server script whose
// message handlers call its members for the player that sent them.
const char* const BoxClass = R"(NPC001
SERVERCODE
global speed = 3;
function onCreated() { global theBox = this; }
SERVERCODEEND
)";

const char* const Script = R"(
registerServerPackage(201, function(type, p) { theBox.trigger("onOpen", 1, "two"); });
registerServerPackage(202, function(type, p) { theBox.destroyLocal(p); });
registerServerPackage(203, function(type, p) { theBox.playerVars(p).hp = 3; });
registerServerPackage(204, function(type, p) { theBox.putLeaps(1, 40, 48); });
registerServerPackage(205, function(type, p) { theBox.propertySyncTime = 100; theBox.canCarry = true; });
registerServerPackage(206, function(type, p) { theBox.destroy(); });
registerServerPackage(207, function(type, p) { theBox.note = "kept"; print("box ", theBox.speed, " ", theBox.note, "\n"); });
)";

bool holds(const Bytes& message, const Bytes& part)
{
    return std::search(message.begin(), message.end(), part.begin(), part.end()) != message.end();
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class NpcMembers : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
            std::ofstream(dir / "world" / "npcs" / "box.npc") << BoxClass;
            std::ofstream(dir / "world" / "level13.nw", std::ios::app)
                << "NPC - 28 30\n//object \"box\"\nNPCEND\n";
            std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << Script;
            for (const char* name : {"alice", "bob"})
                std::ofstream(dir / "accounts" / (std::string(name) + ".json"))
                    << R"({"type": "playerProperties", "version": "1.0", "level": "level13.nw", "x": 480, "y": 512})";
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        alice = joinGame("alice", "Alice");
        ASSERT_TRUE(alice) << server->console().output();
        bob = joinGame("bob", "Bob");
        ASSERT_TRUE(bob) << server->console().output();
        const std::vector<Bytes> seen = receivedSinceLogin(*alice);
        (void)receiveQuiet(*bob->client);
        for (const Bytes& m : ofType(seen, CreateMessage))
            if (m.size() > 5 && holds(m, text("box")))
                boxId = u24At(m, 2);
        ASSERT_NE(boxId, 0u) << server->console().output();
    }

    // The client's messages up to the first of the type, which is returned; none in time: empty.
    static Bytes next(JoinedClient& joined, uint8_t type, std::vector<Bytes>* before = nullptr)
    {
        std::optional<std::vector<Bytes>> got = receiveUntil(*joined.client, type, milliseconds(5000));
        if (!got)
            return {};
        if (before)
            before->assign(got->begin(), got->end() - 1);
        return got->back();
    }

    void send(JoinedClient& joined, uint8_t type) { joined.client->sendMessages({{type}}); }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> alice, bob;
    uint32_t boxId = 0;
};

} // namespace

// The event goes to every player of the level with its arguments last first; destroyLocal makes
// one client drop the box, which stays on the server and still sends its events.
TEST_F(NpcMembers, TriggerAndDestroyLocal)
{
    send(*alice, 201);
    for (JoinedClient* client : {&*alice, &*bob}) {
        const Bytes event = next(*client, TriggerMessage);
        ASSERT_GE(event.size(), 16u) << server->console().output();
        EXPECT_EQ(event[1], 0);
        EXPECT_EQ(u24At(event, 2), boxId);
        EXPECT_EQ(Bytes(event.begin() + 5, event.begin() + 13), (Bytes {6, 'o', 'n', 'O', 'p', 'e', 'n', 2}));
        const uint32_t first = u24At(event, 13);
        ASSERT_GE(event.size(), 16u + first + 3);
        const Bytes firstBytes(event.begin() + 16, event.begin() + 16 + first);
        EXPECT_TRUE(holds(firstBytes, text("two")));
        const uint32_t second = u24At(event, 16 + first);
        EXPECT_GT(second, 0u);
        EXPECT_EQ(event.size(), 16u + first + 3 + second);
    }

    send(*alice, 202);
    EXPECT_EQ(next(*alice, RemovedMessage),
        (Bytes {RemovedMessage, uint8_t(boxId), uint8_t(boxId >> 8), uint8_t(boxId >> 16)}));
    send(*alice, 201);
    EXPECT_FALSE(next(*alice, TriggerMessage).empty());
    std::vector<Bytes> before;
    EXPECT_FALSE(next(*bob, TriggerMessage, &before).empty());
    EXPECT_TRUE(ofType(before, RemovedMessage).empty());

    // destroy takes the box out of the world: every player that knew it is told.
    send(*bob, 206);
    for (JoinedClient* client : {&*alice, &*bob})
        EXPECT_EQ(u24At(next(*client, RemovedMessage), 1), boxId);
}

// A player's own table of the box goes to that player only; keys that name no member come from
// the box's class, then from the box itself.
TEST_F(NpcMembers, PlayerVarsAndOtherKeys)
{
    send(*bob, 203);
    const Bytes entry = next(*bob, PlayerTable);
    ASSERT_GE(entry.size(), 7u) << server->console().output();
    EXPECT_EQ(u24At(entry, 1), boxId);
    EXPECT_EQ(Bytes(entry.begin() + 4, entry.begin() + 7), (Bytes {2, 'h', 'p'}));
    EXPECT_TRUE(ofType(receiveQuiet(*alice->client, milliseconds(500)), PlayerTable).empty());

    send(*alice, 207);
    EXPECT_TRUE(server->console().waitForOutput("box 3 kept")) << server->console().output();
}

TEST_F(NpcMembers, LeapsAndPropertiesReachTheWatchers)
{
    send(*alice, 204);
    const Bytes leapsMessage {
        LeapsMessage, 10, 'l', 'e', 'v', 'e', 'l', '1', '3', '.', 'n', 'w', 40, 0, 0, 48, 0, 0, 1};
    EXPECT_EQ(next(*alice, LeapsMessage), leapsMessage);
    EXPECT_EQ(next(*bob, LeapsMessage), leapsMessage);

    // An interval of 100 ms is 2 cycles, 200 in hundredths; anyone may carry the box: -1.
    send(*alice, 205);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool syncTime = false, canCarry = false;
    while ((!syncTime || !canCarry) && std::chrono::steady_clock::now() < deadline) {
        const std::optional<Bytes> m = bob->client->receive(milliseconds(500));
        if (!m || typeOf(*m) != Properties || u24At(*m, 1) != boxId)
            continue;
        syncTime = syncTime || holds(*m, Bytes {55, 200, 0});
        canCarry = canCarry || holds(*m, Bytes {24, 0xFF});
    }
    EXPECT_TRUE(syncTime) << server->console().output();
    EXPECT_TRUE(canCarry);
}
