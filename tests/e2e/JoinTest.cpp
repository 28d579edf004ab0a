/*
 * Tests the join path end to end, with each test starting its own server and fake account service.
 * Tests check the order and content of the messages a joining client gets, and what other players
 * hear when someone joins and leaves. They also check when accounts are saved (on leaving and on
 * stop), and that world-map levels are delivered once each. Finally they cover scripts that take
 * over admission and leaving, and time-outs decided by UDP datagrams. Helpers read and poll
 * account files, write account JSON into the server's directory, and pick messages by type or by a
 * net id at an offset.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    // A file that cannot be opened gives an empty string, which the callers' searches treat as not
    // saved.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The account file once the server has written it whole (its last member is the inventory).
std::string waitForSave(const fs::path& path)
{
    std::string text;
    // This polls up to 100 times, 50 ms apart, for about 5 s, and returns the last text read even
    // if it is incomplete, so a failing expectation shows it.
    for (int i = 0; i < 100; ++i) {
        text = readFile(path);
        if (text.find("\"inventory\"") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
}

// An account of the sample's kind standing in the level at (x, y), with the extra JSON members.
void writeAccount(const fs::path& dir, const std::string& name, const std::string& level, int x, int y,
    const std::string& extra = "")
{
    // The extra members are pasted in before the closing brace, so they must begin with a comma;
    // the accounts directory must already exist or nothing is written.
    std::ofstream(dir / "accounts" / (name + ".json"))
        << R"({"type": "playerProperties", "version": "1.0", "level": ")" << level << R"(", "x": )" << x
        << R"(, "y": )" << y << R"(, "head": "head0.png")" << extra << "}";
}

std::string levelNameOf(const Bytes& levelMessage)
{
    return std::string(levelMessage.begin() + 2, levelMessage.begin() + 2 + levelMessage.at(1));
}

// The message types of interest, in the order they arrived.
std::vector<uint8_t> typesAmong(const std::vector<Bytes>& messages, const std::vector<uint8_t>& wanted)
{
    // Duplicates are kept in arrival order, so two flags show up as 36, 36.
    std::vector<uint8_t> found;
    for (uint8_t type : typesOf(messages))
        if (std::find(wanted.begin(), wanted.end(), type) != wanted.end())
            found.push_back(type);
    return found;
}

bool mentions(const std::vector<Bytes>& messages, uint8_t type, uint32_t netId, size_t at)
{
    for (const Bytes& m : ofType(messages, type))
        if (m.size() >= at + 3 && u24At(m, at) == netId)
            return true;
    return false;
}

} // namespace

TEST(Join, DefaultAccountGetsItsLevelThenItsStateThenItsJoinData)
{
    FakeAccountService service;
    auto server = startWithAccounts(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();

    auto alice = joinGame("alice", "Alice");
    ASSERT_TRUE(alice) << server->console().output();
    const std::vector<Bytes>& messages = alice->joinMessages;
    // No type 39 is expected because nobody else has joined, and the level must come before the
    // state and the join data.
    EXPECT_EQ(typesAmong(messages, {4, 3, 21, 39}), (std::vector<uint8_t> {4, 3, 21}));
    EXPECT_EQ(levelNameOf(ofType(messages, 4).at(0)), "level13.nw");
    const Bytes self = ofType(messages, 3).at(0);
    EXPECT_EQ(u24At(self, 1), alice->netId);
    // The self state has the id at index 1, the name length at index 4 and the level name from
    // index 5.
    EXPECT_EQ(std::string(self.begin() + 5, self.begin() + 5 + self.at(4)), "level13.nw");
    const Bytes& join = messages.back();
    ASSERT_EQ(join.size(), 10u);
    EXPECT_NE(alice->netId, 0u);
    // The key must stay below 16777215, the largest three-byte value.
    EXPECT_LT(alice->udpKey, 16777215u);
    // Bytes 7 to 9 of the join message must carry 1000, the same UDP port the skip messages name.
    EXPECT_EQ(u24At(join, 7), 1000u);
    EXPECT_TRUE(server->console().waitForOutput("ENTER LEVEL: level13.nw"));
}

// What the account restores reaches the client before the join itself.
TEST(Join, AccountFlagsAndWeaponsComeFirst)
{
    FakeAccountService service;
    auto server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
        writeAccount(dir, "alice", "level13.nw", 100, 100,
            R"(, "flags": ["quest", "door"], "inventory": [{"class": "firerod", "saveVars": {}}])");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    auto alice = joinGame("alice", "Alice");
    ASSERT_TRUE(alice) << server->console().output();
    // Two flags bring two type-36 messages, and all of the account's data arrives before the level
    // (4).
    EXPECT_EQ(typesAmong(alice->joinMessages, {36, 14, 18, 4, 3, 21}),
        (std::vector<uint8_t> {36, 36, 14, 18, 4, 3, 21}));
}

TEST(Join, PlayersMeetAndLeavingIsAnnouncedAndSaved)
{
    FakeAccountService service;
    auto server = startWithAccounts(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();

    auto alice = joinGame("alice", "Alice");
    ASSERT_TRUE(alice) << server->console().output();
    auto bob = joinGame("bob", "Bob");
    ASSERT_TRUE(bob) << server->console().output();

    // Bob hears of Alice in his join, Alice of Bob as it happens: id, 0, nickname, head.
    const std::vector<Bytes> aboutAlice = ofType(bob->joinMessages, 39);
    ASSERT_EQ(aboutAlice.size(), 1u);
    ByteBuffer added(aboutAlice[0].data(), uint32_t(aboutAlice[0].size()));
    EXPECT_EQ(added.readU8(), 39);
    EXPECT_EQ(added.readU24(), alice->netId);
    EXPECT_EQ(added.readU8(), 0);
    EXPECT_EQ(added.readString(2), "Alice");
    EXPECT_EQ(added.readString(1), "head0.png");
    // The result ends with the first type-39 message, so back() is Bob's announcement.
    auto toAlice = receiveUntil(*alice->client, 39);
    ASSERT_TRUE(toAlice);
    EXPECT_EQ(u24At(toAlice->back(), 1), bob->netId);

    // Each sees the other in the level.
    std::vector<Bytes> seenByAlice = receiveQuiet(*alice->client);
    std::vector<Bytes> seenByBob = receiveQuiet(*bob->client);
    // In type-16 messages the player's id starts at index 2, after the type and one more byte.
    EXPECT_TRUE(mentions(seenByAlice, 16, bob->netId, 2)) << testing::PrintToString(typesOf(seenByAlice));
    EXPECT_TRUE(mentions(seenByBob, 16, alice->netId, 2)) << testing::PrintToString(typesOf(seenByBob));

    bob->client->close();
    auto left = receiveUntil(*alice->client, 40);
    ASSERT_TRUE(left) << server->console().output();
    EXPECT_EQ(u24At(left->back(), 1), bob->netId);
    seenByAlice = *left;
    // A type-23 message about Bob may come with the leave or just after it, so both batches are
    // searched.
    const std::vector<Bytes> rest = receiveQuiet(*alice->client);
    seenByAlice.insert(seenByAlice.end(), rest.begin(), rest.end());
    EXPECT_TRUE(mentions(seenByAlice, 23, bob->netId, 1));

    const std::string saved = waitForSave(server->directory() / "accounts" / "bob.json");
    // The saved JSON has a tab after each colon; 480 is Bob's starting x, since he never moved.
    EXPECT_NE(saved.find(R"("level":	"level13.nw")"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("x":	480)"), std::string::npos) << saved;
    // Alice is still connected, so no file has been written for her yet.
    EXPECT_FALSE(fs::exists(server->directory() / "accounts" / "alice.json"));
}

// Levels of a world map meet the view rectangle when they lie within 1500 pixels left or right.
TEST(Join, InsideAWorldMapEveryLevelInViewArrivesOnce)
{
    FakeAccountService service;
    auto server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
        // Four copies of one level form a 4 by 1 map, and the replaced server script loads it.
        for (const char* name : {"a.nw", "b.nw", "c.nw", "d.nw"})
            fs::copy_file(dir / "world" / "island1.nw", dir / "world" / name);
        std::ofstream(dir / "world" / "row.qmap") << "WORLDMAP\nWIDTH 4\nHEIGHT 1\nTILESETIMAGE islands.png\n"
                                                     "LEVELNAMES\na.nw,b.nw,c.nw,d.nw\nLEVELNAMESEND\n";
        std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << "loadOverworld(\"row.qmap\");\n";
        writeAccount(dir, "alice", "a.nw", 10, 20);
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    auto alice = joinGame("alice", "Alice");
    ASSERT_TRUE(alice) << server->console().output();
    const std::vector<Bytes> messages = receivedSinceLogin(*alice, std::chrono::milliseconds(500));
    std::map<std::string, int> levels;
    for (const Bytes& m : ofType(messages, 4))
        ++levels[levelNameOf(m)];
    // Alice stands in a.nw, so d.nw, the farthest level, must not arrive, and each of the others
    // must arrive exactly once.
    EXPECT_EQ(levels, (std::map<std::string, int> {{"a.nw", 1}, {"b.nw", 1}, {"c.nw", 1}}));

    // The account's place is level-relative and is saved so.
    alice->client->close();
    const std::string saved = waitForSave(server->directory() / "accounts" / "alice.json");
    EXPECT_NE(saved.find("\"level\":\t\"a.nw\""), std::string::npos) << saved;
    // The position is saved relative to a.nw as the 10 and 20 it was written with.
    EXPECT_NE(saved.find("\"x\":\t10,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"y\":\t20,"), std::string::npos) << saved;
}

// A script that takes over the admission joins the player itself and finds it by account name;
// one that takes over the leaving keeps the server from saving.
TEST(Join, ScriptsTakeOverAdmissionAndLeaving)
{
    FakeAccountService service;
    auto server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
        std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << R"(
registerGameEvent(GAME_EVENT_PLAYER_INIT, function(p) {
    print("init, before the join: ", typeof(findPlayerByName("alice")), "\n");
    serverPlayerJoin(p);
    serverPlayerJoin(p);
    serverPlayerJoin(42);
    print("after the join: ", findPlayerByName("ALICE") === p, "\n");
});
registerGameEvent(GAME_EVENT_PLAYER_DISCONNECT, function(p) { print("bye\n"); });
)";
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    auto alice = joinGame("AliCe", "Alice");
    ASSERT_TRUE(alice) << server->console().output();
    EXPECT_EQ(typesAmong(alice->joinMessages, {4, 3, 21}), (std::vector<uint8_t> {4, 3, 21}));
    EXPECT_TRUE(ofType(receiveQuiet(*alice->client), 21).empty());
    EXPECT_TRUE(server->console().waitForOutput("init, before the join: null"));
    EXPECT_TRUE(server->console().waitForOutput("after the join: true"));

    alice->client->close();
    EXPECT_TRUE(server->console().waitForOutput("bye"));
    // The pause gives the server time to save, if it were going to, before the file is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(server->directory() / "accounts" / "AliCe.json"));
}

TEST(Join, StoppingSavesEveryJoinedPlayer)
{
    FakeAccountService service;
    auto server = startWithAccounts(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto alice = joinGame("alice", "Alice");
    ASSERT_TRUE(alice);
    auto bob = joinGame("bob", "Bob");
    ASSERT_TRUE(bob);

    // SIGTERM must end the process with exit code 0 after both accounts are written, and the
    // clients are closed.
    EXPECT_EQ(server->console().stop(SIGTERM), 0);
    for (const char* name : {"alice.json", "bob.json"})
        EXPECT_NE(
            readFile(server->directory() / "accounts" / name).find("playerProperties"), std::string::npos)
            << name;
    EXPECT_TRUE(alice->client->waitClosed());
}

// Slow by nature: a joined player leaves after more than 20 seconds without a sign of life, and
// only its own datagrams (its key, from its host) count as one.
TEST(Join, OnlyAPlayersOwnDatagramsKeepItAlive)
{
    FakeAccountService service;
    auto server = startWithAccounts(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    if (server->console().output().find("Unable to bind UDP") != std::string::npos)
        GTEST_SKIP() << "UDP port 1000 needs the right to bind low ports";

    auto kept = joinGame("kept", "Kept");
    auto wrongKey = joinGame("wrongkey", "WrongKey");
    auto otherHost = joinGame("otherhost", "OtherHost");
    ASSERT_TRUE(kept && wrongKey && otherHost) << server->console().output();

    const int home = socket(AF_INET, SOCK_DGRAM, 0);
    const int elsewhere = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2: a host other than the players'
    ASSERT_EQ(bind(elsewhere, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(UdpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Each datagram is the net id, the key and 17, the same probe body the clients use.
    auto probe = [&to](int socket, uint32_t netId, uint32_t key) {
        Bytes datagram;
        putU24(datagram, netId);
        putU24(datagram, key);
        datagram.push_back(17); // a UDP probe
        sendto(
            socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };

    std::vector<Bytes> seen;
    // 25 rounds, each waiting for at least one quiet second, run past the 20-second limit.
    for (int second = 0; second < 25; ++second) {
        probe(home, kept->netId, kept->udpKey);
        // Adding 1 modulo 16777215 keeps the wrong key in the three-byte range and always
        // different from the right one.
        probe(home, wrongKey->netId, (wrongKey->udpKey + 1) % 16777215);
        probe(elsewhere, otherHost->netId, otherHost->udpKey);
        const std::vector<Bytes> got = receiveQuiet(*kept->client, std::chrono::milliseconds(1000));
        seen.insert(seen.end(), got.begin(), got.end());
    }
    close(home);
    close(elsewhere);
    EXPECT_TRUE(mentions(seen, 40, wrongKey->netId, 1));
    EXPECT_TRUE(mentions(seen, 40, otherHost->netId, 1));
    EXPECT_FALSE(kept->client->waitClosed(std::chrono::milliseconds(100)));
    EXPECT_TRUE(wrongKey->client->waitClosed());
    EXPECT_TRUE(otherHost->client->waitClosed());
}

// Slow by nature: a player whose admission a script took over and that it has not joined yet holds
// its account, and is dropped once it has been silent for more than 20 seconds.
TEST(Join, PlayerWaitingForItsScriptJoinHoldsItsAccountUntilItFallsSilent)
{
    FakeAccountService service;
    auto server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
        std::ofstream(dir / "serverscript.sgs", std::ios::trunc)
            << "registerGameEvent(GAME_EVENT_PLAYER_INIT, function(p) { print(\"waiting\\n\"); });\n";
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    TestClient waiting(GamePort);
    ASSERT_TRUE(greet(waiting));
    waiting.sendMessages({login("alice", "secret", "A")});
    // Once "waiting" is printed, the init handler has run and never joins, so the account stays
    // held.
    ASSERT_TRUE(server->console().waitForOutput("waiting"));
    TestClient second(GamePort);
    ASSERT_TRUE(greet(second));
    second.sendMessages({login("alice", "secret", "B")});
    // A second login for the same account while the first waits must be refused with an
    // authentication error.
    EXPECT_EQ(second.receive(),
        bytesOf("\x2C"
                "Authentication error"));

    // Not closed within 15 s but closed within the next 10 s brackets the 20-second silence limit.
    EXPECT_FALSE(waiting.waitClosed(std::chrono::milliseconds(15000)));
    EXPECT_TRUE(waiting.waitClosed(std::chrono::milliseconds(10000)));
    TestClient third(GamePort);
    ASSERT_TRUE(greet(third));
    third.sendMessages({login("alice", "secret", "C")});
    // After the drop, a new login for the account is not refused; it gets no reply and stays open,
    // waiting for its own script join.
    EXPECT_EQ(third.receive(std::chrono::milliseconds(1000)), std::nullopt);
    EXPECT_FALSE(third.waitClosed(std::chrono::milliseconds(100)));
}
