/*
 * Checks that the server keeps serving honest clients when clients or its environment misbehave.
 * The cases are no threads left for new clients or login checks, a bound on concurrent token
 * checks, and oversized or over-inflating frames from waiting connections. Further cases cover
 * per-address limits on waiting and file connections, ports already taken by another listener,
 * control bytes in client text, and stop signals. Each test starts its own server from the sample
 * world, shaping the configuration through the start-up callback. Most tests end by confirming
 * that a fresh client is still greeted.
 */
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/EndToEnd.h"

namespace {

// Connects, optionally from the given local address, and expects a greeting whose first byte is 0,
// the proof that the server still serves.
void expectGreeted(const char* from = nullptr)
{
    TestClient client(GamePort, false, from);
    const auto hello = greet(client);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->at(0), 0);
}

// A listener holding a port, so that the server cannot have it.
struct PortHolder {
    // Listens on the IPv6 wildcard address with a backlog of 1; bound is true only if both bind
    // and listen succeed.
    explicit PortHolder(uint16_t port)
    {
        socket_ = socket(AF_INET6, SOCK_STREAM, 0);
        const int on = 1; // connections of an earlier server may linger on the port
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_any;
        bound = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && listen(socket_, 1) == 0;
    }
    // Closing the socket frees the port, which holder.reset relies on to release it for the next
    // server.
    ~PortHolder() { close(socket_); }
    int socket_ = -1;
    bool bound = false;
};

// Command prefix that runs the rest of the command line under another user and group id with no
// supplementary groups.
const std::vector<std::string> AsNobody {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// Sets the soft limit of the process's threads; as the user it runs as, who may lower it.
bool setThreadLimit(pid_t pid, const std::string& limit)
{
    // Only a soft value is given, nothing after the colon; the result is whether the command exits
    // with status 0.
    std::vector<std::string> command = AsNobody;
    command.insert(command.end(), {"prlimit", "--pid", std::to_string(pid), "--nproc=" + limit + ":"});
    return ChildProcess(command).waitExit() == 0;
}

} // namespace

TEST(HostileClients, NoThreadForAClientRefusesThatClientAndTheServerGoesOn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the process limit binds only a user without privileges: needs root to switch to one";
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(
        SampleWorld,
        [&](const fs::path& dir) {
            writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
        },
        AsNobody);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    // Without the privilege to bind a low port there is no UDP, and the port is not listed.
    EXPECT_NE(server->console().output().find("Unable to bind UDP to port: 1000"), std::string::npos);
    EXPECT_EQ(server->console().output().find("UDP: 1000"), std::string::npos);

    // With a soft limit of 0, new client and login threads cannot start: the file client is closed
    // and the login refused, while the game port still greets.
    ASSERT_TRUE(setThreadLimit(server->console().pid(), "0"));
    TestClient fileClient(FilePort);
    EXPECT_TRUE(fileClient.waitClosed(milliseconds(3000)));
    TestClient player(GamePort);
    ASSERT_TRUE(greet(player));
    player.sendMessages({login("alice", "secret", "Nick")});
    EXPECT_EQ(player.receive(), AuthenticationError);
    expectGreeted();
    EXPECT_TRUE(server->console().waitForOutput("No thread for a client"));
    EXPECT_TRUE(server->console().waitForOutput("No thread to verify a login"));

    rlimit ours {};
    // This process's own soft limit is taken as the one the server started with; restoring it lets
    // the same login be accepted.
    getrlimit(RLIMIT_NPROC, &ours); // what the server started with
    ASSERT_TRUE(setThreadLimit(server->console().pid(), std::to_string(ours.rlim_cur)));
    TestClient later(GamePort);
    ASSERT_TRUE(greet(later));
    later.sendMessages({login("alice", "secret", "Nick")});
    EXPECT_TRUE(receiveUntil(later, JoinMessageType)); // accepted: it joins
    EXPECT_FALSE(later.waitClosed(milliseconds(100)));
}

TEST(HostileClients, TokenChecksInFlightAreBoundedAndEveryLoginIsAnswered)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        // Allows at most two login checks to be under way at once.
        writeConfig(dir, R"("maxPendingLogins": 2, "accountServiceUrl": ")" + service.baseUrl() + "\"");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    std::vector<std::unique_ptr<TestClient>> players;
    for (int i = 0; i < 4; ++i) {
        players.push_back(std::make_unique<TestClient>(GamePort));
        ASSERT_TRUE(greet(*players.back()));
        players.back()->sendMessages({login("slow", "x", "Nick")}); // the service takes 2 s each
    }
    // Two checks start, however long that takes; the others wait for their replies (2 s).
    for (const auto end = Clock::now() + std::chrono::seconds(30);
         countOf(drained(service.process), "username=slow") < 2 && Clock::now() < end;) { }
    EXPECT_EQ(countOf(service.process.output(), "username=slow"), 2u);
    // Every login is answered with an authentication error within 30 s, and afterwards all four
    // requests must have reached the service.
    for (auto& player : players)
        EXPECT_EQ(player->receive(milliseconds(30000)), AuthenticationError);
    EXPECT_EQ(countOf(drained(service.process), "username=slow"), 4u);
}

TEST(HostileClients, WaitingConnectionsHoldLittleInput)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    Bytes bigRequest(1 << 20, 'x'); // a client-script request padded to 1 MiB, small once compressed
    bigRequest[0] = 1;
    const std::pair<const char*, Bytes> cases[] = {
        {"a frame announcing 1 MiB", {0x00, 0x00, 0x10, 0, 'x', 'y', 'z'}},
        {"a compressed frame inflating to 1 MiB", frame({bigRequest}, true)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TestClient client(GamePort);
        ASSERT_TRUE(greet(client));
        client.sendRaw(bytes);
        // Each input must end the connection within 2 s and print the too-much-data line once, two
        // lines in all.
        EXPECT_TRUE(client.waitClosed(milliseconds(2000)));
    }
    EXPECT_EQ(countOf(drained(server->console()), "Too much data in the receive stream"), 2u);
    expectGreeted();
}

TEST(HostileClients, OneAddressCannotTakeEveryPlace)
{
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        // Two waiting game connections and two file connections per address.
        writeConfig(dir, R"("maxWaitingPerAddress": 2, "maxFileClientsPerAddress": 2)");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    std::vector<std::unique_ptr<TestClient>> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(std::make_unique<TestClient>(GamePort));
        ASSERT_TRUE(greet(*waiting.back()));
    }
    // A third connection from the same address is closed, while another loopback address is still
    // greeted.
    TestClient third(GamePort);
    EXPECT_TRUE(third.waitClosed(milliseconds(2000)));
    expectGreeted("127.0.0.2");

    // A client counts as served when one file request gets any reply within 3 s.
    auto served = [](TestClient& client) {
        client.sendMessages({fileRequest("level13.nw")});
        return client.receive(milliseconds(3000)).has_value();
    };
    std::vector<std::unique_ptr<TestClient>> files;
    for (int i = 0; i < 2; ++i) {
        files.push_back(std::make_unique<TestClient>(FilePort));
        EXPECT_TRUE(served(*files.back()));
    }
    TestClient thirdFile(FilePort);
    EXPECT_TRUE(thirdFile.waitClosed(milliseconds(2000)));
    TestClient elsewhere(FilePort, false, "127.0.0.2");
    EXPECT_TRUE(served(elsewhere));
    files.clear(); // their places come free again, once the server has seen them go
    bool servedAgain = false;
    // Tries a new connection each round for up to 30 s, because the server notices the closed
    // connections only later.
    for (const auto end = Clock::now() + std::chrono::seconds(30); !servedAgain && Clock::now() < end;) {
        TestClient again(FilePort);
        servedAgain = served(again);
    }
    EXPECT_TRUE(servedAgain);
}

TEST(HostileClients, APortThatCannotBeBoundIsReported)
{
    std::unique_ptr<PortHolder> holder;
    {
        auto server = ServerProcess::startInTempDir(
            SampleWorld, [&](const fs::path&) { holder = std::make_unique<PortHolder>(GamePort); });
        ASSERT_TRUE(holder->bound);
        EXPECT_EQ(server->console().waitExit(), 1);
        const std::string& output = drained(server->console());
        EXPECT_NE(
            output.find("Unable to listen on TCP port 14804: Address already in use"), std::string::npos)
            << output;
        EXPECT_EQ(output.find("The server is listening"), std::string::npos);
    }
    // Frees the game port, then the file port is taken instead: the server reports it but runs on
    // and greets game clients.
    holder.reset();
    auto withoutFiles = ServerProcess::startInTempDir(
        SampleWorld, [&](const fs::path&) { holder = std::make_unique<PortHolder>(FilePort); });
    ASSERT_TRUE(holder->bound);
    EXPECT_TRUE(withoutFiles->console().waitForOutput("The server is listening"))
        << withoutFiles->console().output();
    EXPECT_NE(withoutFiles->console().output().find("File Server: unable to listen on TCP port 14805"),
        std::string::npos);
    expectGreeted();
    // The port list names only the ports that are open.
    const std::string& output = drained(withoutFiles->console());
    EXPECT_NE(output.find("TCP (main): 14804"), std::string::npos) << output;
    EXPECT_EQ(output.find("TCP (File Server)"), std::string::npos) << output;
}

TEST(HostileClients, ClientTextReachesTheConsoleWithControlBytesEscaped)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    TestClient player(GamePort);
    ASSERT_TRUE(greet(player));
    // Control bytes below 0x20 make an account name unacceptable (shown only escaped, in its
    // refusal line); a C1 control does not.
    player.sendMessages({login("ev\xC2\x9B"
                               "2Jil\x9D",
        "x", "two\nlines\x1B[2J")});
    EXPECT_EQ(player.receive(), AuthenticationError); // no account service listens
    TestClient files(FilePort);
    // A file name carrying escape and bell bytes must also reach the console only escaped.
    files.sendMessages({fileRequest("\x1B]0;title\x07")});
    EXPECT_TRUE(files.receive());

    const std::string& output = drained(server->console());
    // Bytes are written as \x with two uppercase hex digits: the lead byte C2, the C1 bytes 9B and
    // 9D, and a newline as \x0A.
    EXPECT_NE(output.find("Username: ev\\xC2\\x9B2Jil\\x9D\n"), std::string::npos) << output;
    EXPECT_NE(output.find("nickname: two\\x0Alines\\x1B[2J\n"), std::string::npos) << output;
    EXPECT_NE(output.find("File Request: 0:\\x1B]0;title\\x07"), std::string::npos) << output;
    // None of the raw escape or C1 bytes may appear anywhere in the console output.
    for (const char raw : {'\x1B', '\x9B', '\x9D'})
        EXPECT_EQ(output.find(raw), std::string::npos) << int(uint8_t(raw));
}

TEST(HostileClients, StopSignalsEndTheServerInOrder)
{
    // After serving a client, each signal must end the server with exit status 0 and the stopped
    // line.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        auto server = ServerProcess::startInTempDir(SampleWorld);
        ASSERT_TRUE(server->isReady()) << server->console().output();
        expectGreeted();
        EXPECT_EQ(server->console().stop(signal), 0);
        EXPECT_NE(drained(server->console()).find("The server has stopped"), std::string::npos);
    }
}
