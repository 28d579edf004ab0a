/*
 * Runs end-to-end tests of in-game messages against a started server process. The InGame fixture
 * starts the server with the sample accounts and joins Alice, then Bob, so both stand in
 * level13.nw. It then drains what Alice heard of Bob's arrival, so each test starts with Alice's
 * queue quiet. Tests that check what Bob hears drain his queue first. Messages are byte vectors
 * whose first byte is the type, and ids and coordinates are read as three-byte fields.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/EndToEnd.h"

namespace {

// The sample account stands in level13.nw at (480, 512); its link to village.nw lies at x 1008.

Bytes text8(std::string_view text) { return cat({{uint8_t(text.size())}, bytesOf(text)}); }

// Each level message carries a one-byte name length at index 1 and the name from index 2, so {4,
// 10, "village.nw"} yields "village.nw".
std::vector<std::string> levelNames(const std::vector<Bytes>& messages)
{
    std::vector<std::string> names;
    for (const Bytes& m : ofType(messages, 4))
        names.emplace_back(m.begin() + 2, m.begin() + 2 + m.at(1));
    return names;
}

class InGame : public ::testing::Test {
protected:
    // Each join waits on the previous assertion, so a failed start or join stops the test and
    // prints the server's console.
    void SetUp() override
    {
        server = startWithAccounts(service);
        ASSERT_TRUE(server->isReady()) << server->console().output();
        alice = joinGame("alice", "Alice");
        ASSERT_TRUE(alice) << server->console().output();
        bob = joinGame("bob", "Bob");
        ASSERT_TRUE(bob) << server->console().output();
        (void)receiveQuiet(*alice->client);
    }

    // Members are destroyed in reverse order, so the server process goes before the account
    // service it uses.
    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> alice, bob;
};

} // namespace

// Each level once per client, whether read from JSON or part of the world map; names without a
// level file bring nothing.
TEST_F(InGame, EnterLevelSendsEachExistingLevelOnce)
{
    // Duplicates, a name with no level file, and level13.nw, where Alice already stands, are all
    // sent as type-6 requests.
    for (const char* name :
        {"house.lvl", "island2.nw", "nowhere.nw", "house.lvl", "island2.nw", "level13.nw"})
        alice->client->sendMessages({cat({{6}, text8(name)})});
    const std::vector<Bytes> got = receiveQuiet(*alice->client, std::chrono::milliseconds(800));
    // Only the first request for each existing level that Alice is not already in should bring a
    // level message.
    EXPECT_EQ(levelNames(got), (std::vector<std::string> {"house.lvl", "island2.nw"}));
    EXPECT_FALSE(server->console().output().find("nowhere") != std::string::npos);
}

TEST_F(InGame, MoveWithAStaleForceCounterIsDropped)
{
    const std::optional<uint8_t> counter = pushAndLearnCounter(*alice->client, alice->netId, 480, 512);
    ASSERT_TRUE(counter);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the push's own move ends
    (void)receiveQuiet(*bob->client);
    // The stale counter wraps in uint8_t, so a counter of 0 is sent as 255; this move to (300,
    // 300) must never reach Bob.
    alice->client->sendMessages({moveReport(uint8_t(*counter - 1), 300, 300)});
    alice->client->sendMessages({moveReport(*counter, 400, 500)});
    std::vector<Bytes> updates;
    // Only Bob's type-6 updates about Alice are kept: her id is at index 1, x at 4 and y at 7.
    for (const Bytes& m : ofType(receiveQuiet(*bob->client, std::chrono::milliseconds(800)), 6))
        if (u24At(m, 1) == alice->netId)
            updates.push_back(m);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(u24At(updates[0], 4), 400u);
    EXPECT_EQ(u24At(updates[0], 7), 500u);
}

TEST_F(InGame, PropertiesGoOnToThePlayersAround)
{
    (void)receiveQuiet(*bob->client);
    // 37 is the chat property, followed by a two-byte length with the low byte first, so "hello"
    // gets 5, 0.
    const Bytes chat = cat({{37, 5, 0}, bytesOf("hello")});
    alice->client->sendMessages({cat({{7, 0, 19, 1}, chat})});
    const std::vector<Bytes> got = ofType(receiveQuiet(*bob->client, std::chrono::milliseconds(800)), 7);
    // The forwarded form puts Alice's three-byte id where the sent form had a single 0, and keeps
    // 19, 1 and the chat bytes.
    EXPECT_NE(std::find(got.begin(), got.end(), cat({{7}, u24(alice->netId), {19, 1}, chat})), got.end());
}

TEST_F(InGame, PlayerDataIsRelayedWithTheBytesThatCame)
{
    (void)receiveQuiet(*bob->client);
    const Bytes forty(40, 'd');
    // The relay claims 100 bytes but carries 40; Bob must get exactly one type-38 message with
    // Alice's id and the length 40 that actually came.
    alice->client->sendMessages({cat({{18}, u24(bob->netId), u24(100), forty})});
    const std::vector<Bytes> got = ofType(receiveQuiet(*bob->client, std::chrono::milliseconds(800)), 38);
    EXPECT_EQ(got, (std::vector<Bytes> {cat({{38}, u24(alice->netId), u24(40), forty})}));
}

TEST_F(InGame, PushMovesThePlayerAndTellsTheOthers)
{
    (void)receiveQuiet(*bob->client);
    ASSERT_TRUE(pushAndLearnCounter(*alice->client, alice->netId, 200, 300));
    bool told = false;
    // Bob is told when a type-7 message names Alice and carries 4 right after her id.
    for (const Bytes& m : ofType(receiveQuiet(*bob->client, std::chrono::milliseconds(800)), 7))
        told = told || (u24At(m, 1) == alice->netId && m.at(4) == 4);
    EXPECT_TRUE(told);
}

TEST_F(InGame, UdpProbeIsAnsweredByDatagramOnceThePortIsKnown)
{
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    // With the port left at zero, bind picks a free port, and getsockname reads it back for the
    // announcement.
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(udp, reinterpret_cast<sockaddr*>(&local), &length), 0);
    timeval wait {3, 0};
    setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    // A probe, the port announcement (type 15), then a second probe: exactly one reply byte 22 is
    // expected, for the second probe.
    alice->client->sendMessages({{17}, cat({{15}, u24(ntohs(local.sin_port))}), {17}});
    uint8_t reply[64];
    const ssize_t n = recv(udp, reply, sizeof reply, 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(reply[0], 22);
    timeval brief {0, 300000};
    setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &brief, sizeof brief);
    EXPECT_LT(recv(udp, reply, sizeof reply, 0), 0); // the probe before the port got nothing
    close(udp);
}

// Walking right onto the link of level13.nw takes the player to village.nw: the level, the level
// change and a raised force counter.
TEST_F(InGame, WalkingOntoTheLinkChangesTheLevel)
{
    const std::optional<uint8_t> counter = pushAndLearnCounter(*alice->client, alice->netId, 480, 512);
    ASSERT_TRUE(counter);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    (void)receiveQuiet(*alice->client);
    // Both reports carry the current counter and move right toward the link at x 1008.
    alice->client->sendMessages({moveReport(*counter, 900, 500)});
    alice->client->sendMessages({moveReport(*counter, 985, 500)});
    const std::vector<Bytes> got = receiveQuiet(*alice->client, std::chrono::milliseconds(1000));
    EXPECT_EQ(levelNames(got), (std::vector<std::string> {"village.nw"}));
    const std::vector<Bytes> changes = ofType(got, 11);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(u24At(changes[0], 1), alice->netId);
    EXPECT_EQ(std::string(changes[0].begin() + 5, changes[0].begin() + 5 + changes[0].at(4)), "village.nw");
    bool raised = false;
    for (const Bytes& m : ofType(got, 7))
        for (size_t i = 4; i + 1 < m.size(); ++i)
            raised = raised || (m[i] == PropertyForceCounter && m[i + 1] != *counter);
    EXPECT_TRUE(raised);
}

// The sample script's message 200 writes `server` (every player hears of it) and shows the player
// the first sign of its level; it prints nothing, however often a client pings.
TEST_F(InGame, SampleScriptHandlesItsMessage)
{
    (void)receiveQuiet(*bob->client);
    alice->client->sendMessages({{200}});
    const std::vector<Bytes> toAlice = receiveQuiet(*alice->client, std::chrono::milliseconds(800));
    // A shorter wait is enough for Bob because Alice's 800 ms window already gave the server time
    // to act.
    const std::vector<Bytes> toBob = receiveQuiet(*bob->client, std::chrono::milliseconds(300));
    for (const std::vector<Bytes>* got : {&toAlice, &toBob}) {
        const std::vector<Bytes> table = ofType(*got, 37);
        ASSERT_EQ(table.size(), 1u);
        // Bytes 1 to 6 must equal text8("pings"), that is the length 5 followed by the five
        // letters.
        EXPECT_EQ(Bytes(table[0].begin() + 1, table[0].begin() + 7), cat({text8("pings")}));
    }
    EXPECT_EQ(ofType(toAlice, 42), (std::vector<Bytes> {{42, 0, 0}}));
    EXPECT_TRUE(ofType(toBob, 42).empty());
    EXPECT_EQ(countOf(drained(server->console()), "pinged"), 0u);
}

// Bodies of every type, empty and cut short: the server keeps serving the sender and the others.
TEST_F(InGame, EveryTypeEmptyOrCutShortLeavesTheServerServing)
{
    std::vector<Bytes> bodies;
    for (int type = 0; type < 256; ++type) {
        bodies.push_back({uint8_t(type)});
        bodies.push_back({uint8_t(type), 0});
        bodies.push_back({uint8_t(type), 1, 0xFF, 0xFF});
        // Here 9 announces a nine-byte name, but only six bytes follow, so "onTrigger" is cut
        // short; 256 types with four bodies each make 1024 bodies.
        bodies.push_back({uint8_t(type), 0, 1, 0, 0, 9, 'o', 'n', 'T', 'r', 'i', 'g'});
    }
    // They are sent in 16 frames of 64 bodies; min keeps the last frame's end inside the vector.
    for (size_t at = 0; at < bodies.size(); at += 64)
        alice->client->sendMessages(std::vector<Bytes>(
            bodies.begin() + long(at), bodies.begin() + long(std::min(at + 64, bodies.size()))));
    (void)receiveQuiet(*alice->client, std::chrono::milliseconds(1000));
    (void)receiveQuiet(*bob->client);

    const Bytes ping(3, 'p');
    // A short relay to Bob afterwards must still arrive unchanged, showing the server serves both
    // players.
    alice->client->sendMessages({cat({{18}, u24(bob->netId), u24(3), ping})});
    EXPECT_EQ(ofType(receiveQuiet(*bob->client, std::chrono::milliseconds(800)), 38),
        (std::vector<Bytes> {cat({{38}, u24(alice->netId), u24(3), ping})}));
    auto carol = joinGame("carol", "Carol");
    EXPECT_TRUE(carol) << server->console().output();
}
