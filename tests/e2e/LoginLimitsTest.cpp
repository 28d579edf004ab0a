// Clients that connect and never log in: they give their places back at the login deadline, and
// what they send reaches the console short and escaped.
#include <algorithm>
#include <thread>

#include "tests/e2e/EndToEnd.h"

namespace {

const Bytes ClientScriptRequest {CLIENT_PACKET_GET_CLIENT_SCRIPT};

} // namespace

// 9 addresses x 8 connections keep asking for the client script, which keeps them from falling
// silent; at the login deadline they are closed all the same and a newcomer gets in. (The last
// two take the places of the two oldest, as their address holds fewer than the busiest.)
TEST(LoginLimits, ConnectionsThatDoNotLogInLeaveAtTheDeadline)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        writeConfig(dir, R"("maxLoginSeconds": 6, "accountServiceUrl": ")" + service.baseUrl() + "\"");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    std::vector<std::unique_ptr<TestClient>> holders;
    for (int i = 0; i < 72; ++i) {
        holders.push_back(std::make_unique<TestClient>(GamePort, false, hostAddress(i).c_str()));
        holders.back()->sendMessages({bytesOf("MORVA00003"), ClientScriptRequest});
    }
    // Each is greeted (the last two after taking the places of the two oldest, which were greeted
    // before): all 70 places are taken, and this address holds as many as the busiest.
    for (auto& holder : holders)
        (void)holder->receive();
    TestClient turnedAway(GamePort, false, hostAddress(63).c_str());
    EXPECT_TRUE(turnedAway.waitClosed(milliseconds(3000))); // at once, not at its own deadline

    // One of them logs in in time and stays.
    TestClient& player = *holders.back();
    player.sendMessages({login("alice", "secret", "A")});
    // The others keep asking until the deadline has closed them, however late the server's ticks.
    const auto othersOpen = [&] {
        return std::any_of(holders.begin(), holders.end(), [&](const std::unique_ptr<TestClient>& holder) {
            return holder.get() != &player && !holder->waitClosed(milliseconds(10));
        });
    };
    for (const auto end = Clock::now() + std::chrono::seconds(60); othersOpen() && Clock::now() < end;) {
        for (auto& holder : holders)
            if (holder.get() != &player)
                holder->sendMessages({ClientScriptRequest});
        std::this_thread::sleep_for(milliseconds(300));
    }
    int closed = 0;
    for (auto& holder : holders) {
        if (holder.get() == &player)
            continue;
        size_t scripts = 0;
        while (auto m = holder->receive(milliseconds(20)))
            scripts += typeOf(*m) == SERVER_PACKET_CLIENT_SCRIPT;
        EXPECT_LE(scripts, 2u);
        closed += holder->waitClosed(milliseconds(1000));
    }
    EXPECT_EQ(closed, 71);
    EXPECT_TRUE(receiveUntil(player, JoinMessageType));
    EXPECT_FALSE(player.waitClosed(milliseconds(100)));

    auto newcomer = joinGame("bob", "B", "127.0.4.1");
    EXPECT_TRUE(newcomer);
}

// Logins padded with long names and terminal control bytes, from many connections: each adds a
// few short lines to the console, with no raw control byte in them.
TEST(LoginLimits, LoginsCannotFloodTheConsole)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = startWithAccounts(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    const size_t before = drained(server->console()).size();

    std::string nickname;
    while (nickname.size() < 32000)
        nickname += "\x9B"
                    "2J\xC2\x9D"
                    "0;x\x07\xFF";
    const std::string longName(250, 'n'); // as long as an account name may be
    const std::string tooLong(32000, 'n');
    constexpr int Clients = 24;
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < Clients; ++i) {
        // An address each: what one address prints is held to its share of the console.
        clients.push_back(std::make_unique<TestClient>(GamePort, false, hostAddress(8 * i).c_str()));
        ASSERT_TRUE(greet(*clients.back()));
        // A wrong token, so that no one joins; half of them with a name no account can have.
        clients.back()->sendMessages({login(i % 2 ? tooLong : longName, "wrong", nickname)}, true);
    }
    for (auto& client : clients)
        EXPECT_EQ(client->receive(),
            bytesOf("\x2C"
                    "Authentication error"));
    // Every refusal has its console line before the output is looked at.
    for (const auto end = Clock::now() + std::chrono::seconds(30);
         countOf(drained(server->console()).substr(before), "Login of ") < size_t(Clients)
         && Clock::now() < end;) { }
    const std::string output = drained(server->console()).substr(before);

    EXPECT_LT(output.size(), size_t(Clients) * 800) << output;
    EXPECT_EQ(countOf(output, "Username: " + std::string(64, 'n') + "...\n"), size_t(Clients / 2)) << output;
    EXPECT_EQ(countOf(output, "\\x9B2J\\xC2\\x9D0;x\\x07\\xFF"), size_t(Clients / 2) * 6) << output;
    for (const char raw : {'\x9B', '\x9D', '\x07', '\xFF', '\x1B'})
        EXPECT_EQ(output.find(raw), std::string::npos) << int(uint8_t(raw));
    EXPECT_EQ(countOf(drained(service.process), "username=n"), size_t(Clients / 2));
}

// A slow account service (2 s a check, 4 at once) and 8 addresses holding 8 logins each with
// wrong tokens: the checks are served by address in turn, so an honest login from another address
// is checked after at most about one check of each of them (not behind all 64) and joins; logins
// whose clients left are not checked, and those whose check has not started by the login
// deadline are refused without one. Every login is answered.
TEST(LoginLimits, SlowChecksAreServedFairlyAndDroppedWhenNotWanted)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        writeConfig(dir,
            R"("maxPendingLogins": 4, "maxLoginSeconds": 6, "accountServiceUrl": ")" + service.baseUrl()
                + "\"");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    const auto logIn = [](int i, const std::string& name) {
        auto client = std::make_unique<TestClient>(GamePort, false, hostAddress(i).c_str());
        EXPECT_TRUE(greet(*client));
        client->sendMessages({login(name + std::to_string(i), "wrong", "N")});
        return client;
    };
    constexpr int Attackers = 64;
    std::vector<std::unique_ptr<TestClient>> attackers;
    for (int i = 0; i < Attackers; ++i)
        attackers.push_back(logIn(i, "slowattacker"));
    // 32 more, from 4 further addresses, leave right after their login.
    for (int i = Attackers; i < Attackers + 32; ++i)
        (void)logIn(i, "slowgone");

    ChildProcess& requests = service.process;
    ASSERT_TRUE(requests.waitForOutput("username=slowattacker"));
    const size_t mark = drained(requests).size();
    TestClient honest(GamePort, false, "127.0.4.1");
    ASSERT_TRUE(greet(honest));
    honest.sendMessages({login("slowhonest", "secret", "H")});
    EXPECT_TRUE(receiveUntil(honest, JoinMessageType, milliseconds(30000))) << server->console().output();
    ASSERT_TRUE(requests.waitForOutput("username=slowhonest"));
    const std::string& sofar = drained(requests);
    const std::string before = sofar.substr(mark, sofar.find("username=slowhonest") - mark);
    // The checks already running, then one of each address at most.
    EXPECT_LE(countOf(before, "username=slowattacker"), 4u + 8u) << before;

    for (auto& attacker : attackers) {
        EXPECT_EQ(attacker->receive(milliseconds(30000)), AuthenticationError);
        EXPECT_TRUE(attacker->waitClosed());
    }
    const std::string all = drained(requests);
    EXPECT_LE(countOf(all, "username=slowgone"), 4u) << all;
    // 4 checks at once in about 6 s, and one round more that started in time: every other attacker
    // was refused at the deadline without a check. (Their console lines are on their addresses'
    // shares, which their greetings have already used up, so the console cannot count them.)
    EXPECT_LE(countOf(all, "username=slowattacker"), 32u) << all;
    EXPECT_FALSE(honest.waitClosed(milliseconds(100)));
}
