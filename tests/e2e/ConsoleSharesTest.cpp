// Whom the console's lines are charged to, run as the attacks themselves: a client past its share
// cannot hide the world's own errors, reconnecting does not renew an address's share, and every
// player's leave is said with its account and cause.
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace {

// The script engine reports on standard error: these servers write both streams to the console.
const std::vector<std::string> WithStandardError = {"sh", "-c", "exec \"$0\" 2>&1"};

// 210 prints a line; 213 warps the sender into a level with a missing class and code that does
// not compile.
constexpr const char* Script = R"(
registerServerPackage(210, function(type, player) { println("a line for " $ player.username); });
registerServerPackage(213, function(type, player) { player.warp("broken.nw", 30, 30); });
)";

constexpr const char* BrokenLevel = "QLEVNW01\n"
                                    "NPC - 2 3\n//object \"Missing\"\nNPCEND\n"
                                    "NPC - 4 5\nfunction onCreated() {\n  var x = ;\n}\nNPCEND\n";

std::unique_ptr<ServerProcess> startServer(FakeAccountService& service)
{
    return startWithAccounts(
        service, SampleWorld,
        [](const fs::path& dir) {
            std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << Script;
            std::ofstream(dir / "world/broken.nw", std::ios::trunc) << BrokenLevel;
        },
        WithStandardError);
}

// The most lines one share may print in the time since start: twenty in any ten seconds.
size_t share(Clock::time_point start)
{
    return 20 * size_t(1 + (Clock::now() - start) / std::chrono::seconds(10));
}

} // namespace

// A client that spent its share with 200 lines walks into a level whose class is missing and
// whose code does not compile: both are said all the same, and its own lines stay within its
// share, the rest counted as it leaves.
TEST(ConsoleShares, AClientPastItsShareCannotHideTheWorldsErrors)
{
    FakeAccountService service;
    auto server = startServer(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    std::optional<JoinedClient> alice = joinGame("alice", "Alice", hostAddress(0).c_str());
    ASSERT_TRUE(alice) << server->console().output();
    const Clock::time_point start = Clock::now();
    std::vector<Bytes> messages(200, message(210));
    messages.push_back(message(213));
    alice->client->sendMessages(messages);
    EXPECT_TRUE(server->console().waitForOutput("Class Missing cannot be loaded"))
        << drained(server->console());
    EXPECT_TRUE(server->console().waitForOutput("broken.nw:4,5: Error: [line 2] "))
        << drained(server->console());
    alice->client->close();
    ASSERT_TRUE(server->console().waitForOutput("console lines caused by player"))
        << drained(server->console());

    const std::string& console = drained(server->console());
    const size_t shown = countOf(console, "a line for alice");
    EXPECT_LE(shown, share(start)) << console;
    std::smatch leftOut;
    ASSERT_TRUE(std::regex_search(console, leftOut,
        std::regex("Left out (\\d+) console lines caused by player " + std::to_string(alice->netId))))
        << console;
    EXPECT_GE(shown + std::stoul(leftOut[1]), 200u);
}

// A client that connects, greets and is refused again and again, on the game port and the file
// port, prints no more than its address's share; another address's lines still go out.
TEST(ConsoleShares, ReconnectingDoesNotRenewAnAddresssShare)
{
    FakeAccountService service;
    auto server = startServer(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    const size_t before = drained(server->console()).size();
    const Clock::time_point start = Clock::now();
    constexpr int Rounds = 30;
    for (int i = 0; i < Rounds; ++i) {
        TestClient client(GamePort, false, hostAddress(0).c_str());
        ASSERT_TRUE(greet(client));
        client.sendMessages({login("false", "x", "Nick")});
        EXPECT_TRUE(waitFor(client, [](const Bytes& m) { return m == AuthenticationError; }));
        TestClient files(FilePort, false, hostAddress(0).c_str());
        files.sendMessages({fileRequest("missing" + std::to_string(i) + ".png")});
        EXPECT_TRUE(files.receive().has_value());
    }
    TestClient other(GamePort, false, hostAddress(8).c_str());
    ASSERT_TRUE(greet(other));
    other.sendMessages({login("false", "x", "Other")});
    EXPECT_TRUE(server->console().waitForOutput("REMOTE IP ::ffff:" + hostAddress(8)));
    EXPECT_TRUE(server->console().waitForOutput("Login of false refused"));
    const size_t allowed = share(start);

    const std::string output = drained(server->console()).substr(before);
    // Every line of those rounds names what it is about; none is the server's own.
    size_t lines = 0;
    for (const char* kind : {"ACCEPTED", "LOL FAMILT", "REMOTE IP ", "VERSION: ", "Username: ", "nickname: ",
             "BODY: ", "Login of false refused", "[FIle Server]: Accepted",
             "File Request: ", "[File Server]: Cannot find file", "FILE CLIENT DC", "CLIENT DISCONNECT"})
        lines += countOf(output, kind);
    // A dozen lines a round could be printed; the other address's (fewer than ten) go out besides.
    EXPECT_LE(lines, allowed + 10) << output;
    EXPECT_EQ(countOf(output, "REMOTE IP ::ffff:" + hostAddress(8)), 1u) << output;
}

// Each way out prints one line with the id, the account and the cause.
TEST(ConsoleShares, EveryLeaveSaysItsAccountAndCause)
{
    FakeAccountService service;
    auto server = startServer(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    const std::vector<std::string> names = {"closer", "flooder", "silent"};
    std::vector<JoinedClient> players;
    for (const std::string& name : names) {
        std::optional<JoinedClient> joined
            = joinGame(name, name, hostAddress(int(players.size()) * 8).c_str());
        ASSERT_TRUE(joined) << server->console().output();
        EXPECT_TRUE(server->console().waitForOutput(
            "NEW PLAYER: " + std::to_string(joined->netId) + " (account " + name + ")"))
            << drained(server->console());
        players.push_back(std::move(*joined));
    }
    const auto expectLeave = [&](size_t i, const std::string& cause) {
        const std::string line
            = "Player " + std::to_string(players[i].netId) + " (account " + names[i] + ") left: " + cause;
        EXPECT_TRUE(server->console().waitForOutput(line)) << line << "\n" << drained(server->console());
    };
    players[0].client->close();
    // A compressed frame that would inflate past what a joined client may send in one frame.
    players[1].client->sendRaw(cat({u24(4), {1}, u24(8 * 1024 * 1024), {0, 0, 0, 0}}));
    expectLeave(0, "its client closed the connection");
    expectLeave(1, "closed: Too much data in the receive stream");
    // Slow by nature: silence counts after more than 20 seconds.
    EXPECT_TRUE(players[2].client->waitClosed(milliseconds(40000)));
    expectLeave(2, "silent for 2");
    EXPECT_EQ(countOf(drained(server->console()), ") left: "), 3u);
}

// A connection that does not log in within "maxLoginSeconds" is closed with one line.
TEST(ConsoleShares, AConnectionWithoutALoginInTimeIsSaid)
{
    auto server = ServerProcess::startInTempDir(
        SampleWorld, [](const fs::path& dir) { writeConfig(dir, R"("maxLoginSeconds": 1)"); });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    TestClient client(GamePort, false, hostAddress(0).c_str());
    ASSERT_TRUE(greet(client));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(server->console().waitForOutput(
        "Closed a connection from ::ffff:" + hostAddress(0) + ": no login within maxLoginSeconds (1 s)"))
        << drained(server->console());
}

// The file server's threads and the main thread print at once: every line comes out whole, none
// glued to or cut by another.
TEST(ConsoleShares, LinesOfSeveralThreadsStayWhole)
{
    FakeAccountService service;
    auto server = startServer(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    std::optional<JoinedClient> alice = joinGame("alice", "Alice", hostAddress(0).c_str());
    ASSERT_TRUE(alice) << server->console().output();
    const size_t before = drained(server->console()).size();
    std::thread fileClients([] {
        for (int address = 1; address <= 4; ++address) {
            TestClient files(FilePort, false, hostAddress(8 * address).c_str());
            for (int i = 0; i < 4; ++i) {
                files.sendMessages({fileRequest("missing" + std::to_string(i) + ".png")});
                (void)files.receive();
            }
        }
    });
    alice->client->sendMessages(std::vector<Bytes>(10, message(210)));
    fileClients.join();
    while (countOf(server->console().output().substr(before), "a line for alice") < 10)
        ASSERT_TRUE(server->console().readLine()) << drained(server->console());

    const std::string output = drained(server->console()).substr(before);
    size_t requests = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("a line for") != std::string::npos)
            EXPECT_EQ(line, "a line for alice");
        if (line.find("File Request") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, std::regex("File Request: 0:missing[0-3]\\.png"))) << line;
            ++requests;
        }
        if (line.find("Cannot find") != std::string::npos)
            EXPECT_TRUE(
                std::regex_match(line, std::regex("\\[File Server\\]: Cannot find file: missing[0-3]\\.png")))
                << line;
    }
    EXPECT_EQ(requests, 16u) << output;
}
