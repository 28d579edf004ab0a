// Clients that hold places without using them: idle file clients and file clients that do not
// read are closed, and one IPv6 host cannot take more places than one IPv4 address.
#include <fstream>
#include <random>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/EndToEnd.h"

namespace {

bool served(TestClient& client)
{
    client.sendMessages({fileRequest("level13.nw")});
    return client.receive(milliseconds(3000)).has_value();
}

// Whether the command ran and succeeded.
bool run(const std::vector<std::string>& command) { return ChildProcess(command).waitExit() == 0; }

} // namespace

// A client that asks for nothing is closed after the idle time; one that keeps asking stays.
TEST(FilePortLimits, IdleClientsAreClosed)
{
    auto server = ServerProcess::startInTempDir(
        SampleWorld, [](const fs::path& dir) { writeConfig(dir, R"("maxFileIdleSeconds": 2)"); });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    const Clock::time_point start = Clock::now();
    TestClient idle(FilePort), busy(FilePort), servedOnce(FilePort);
    ASSERT_TRUE(served(servedOnce)); // a request is no lasting claim on a place
    EXPECT_FALSE(idle.waitClosed(milliseconds(1000)));
    while (Clock::now() - start < milliseconds(3500)) {
        ASSERT_TRUE(served(busy));
        std::this_thread::sleep_for(milliseconds(250));
    }
    EXPECT_TRUE(idle.waitClosed(milliseconds(1000)));
    EXPECT_TRUE(servedOnce.waitClosed(milliseconds(1000)));
    EXPECT_TRUE(served(busy));
    EXPECT_FALSE(busy.waitClosed(milliseconds(100)));
}

// Requests for files that do not exist keep no client alive, and no client stays beyond its
// time, however it keeps asking for files that do.
TEST(FilePortLimits, MissingFilesKeepNoClientAndEveryClientHasItsTime)
{
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        writeConfig(dir, R"("maxFileIdleSeconds": 2, "maxFileClientSeconds": 4)");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    TestClient asksForMissing(FilePort), asksForFound(FilePort);
    const Clock::time_point start = Clock::now();
    bool missingClosed = false;
    while (Clock::now() - start < milliseconds(3500)) {
        asksForMissing.sendMessages({fileRequest("missing.nw")});
        missingClosed = asksForMissing.waitClosed(milliseconds(1));
        ASSERT_TRUE(served(asksForFound));
        std::this_thread::sleep_for(milliseconds(250));
    }
    EXPECT_TRUE(missingClosed || asksForMissing.waitClosed(milliseconds(1000)));
    EXPECT_FALSE(asksForFound.waitClosed(milliseconds(1)));
    while (Clock::now() - start < milliseconds(3900) && served(asksForFound))
        std::this_thread::sleep_for(milliseconds(250));
    EXPECT_TRUE(asksForFound.waitClosed(milliseconds(3000)));
}

// A client that asks for big files and never reads is closed once the server's send has waited
// for the idle time; a newcomer from the same address is served.
TEST(FilePortLimits, ClientsThatDoNotReadAreClosed)
{
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        writeConfig(dir, R"("maxFileIdleSeconds": 2, "maxFileClientsPerAddress": 1)");
        std::vector<char> noise(16 << 20); // does not compress: the socket buffers fill soon
        std::mt19937 random(7);
        for (char& c : noise)
            c = char(random());
        std::ofstream(dir / "world" / "big.bin", std::ios::binary).write(noise.data(), long(noise.size()));
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    TestClient reader(FilePort);
    std::vector<Bytes> requests(16, fileRequest("big.bin"));
    reader.sendMessages(requests);
    EXPECT_TRUE(
        server->console().waitForOutput("A client took nothing for the send time-out", milliseconds(15000)))
        << server->console().output();
    EXPECT_TRUE(server->console().waitForOutput("FILE CLIENT DC", milliseconds(2000)));
    reader.close();
    bool newcomerServed = false; // once the server has let the closed one's place go
    for (const auto end = Clock::now() + std::chrono::seconds(30); !newcomerServed && Clock::now() < end;) {
        TestClient newcomer(FilePort);
        newcomerServed = served(newcomer);
    }
    EXPECT_TRUE(newcomerServed);
}

// A flood of requests on each of a few connections, for files found and missing alike: every
// connection adds a few lines to the console, and the rest is counted in one line when it leaves.
TEST(FilePortLimits, ARequestFloodAddsAFewConsoleLinesPerClient)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    const size_t before = drained(server->console()).size();

    constexpr int Clients = 4;
    constexpr int Requests = 1000;
    std::vector<Bytes> requests;
    for (int r = 0; r < Requests; ++r)
        requests.push_back(fileRequest(r % 2 ? "square.nw" : std::string(200, 'x') + std::to_string(r)));
    for (int i = 0; i < Clients; ++i) {
        // An address each: what one address's connections print is held to its share.
        TestClient client(FilePort, false, hostAddress(8 * i).c_str());
        client.sendMessages(requests);
        int answered = 0;
        while (answered < Requests && client.receive(milliseconds(5000)))
            ++answered;
        EXPECT_EQ(answered, Requests);
        client.close();
        EXPECT_TRUE(server->console().waitForLine("FILE CLIENT DC"));
    }
    const std::string output = drained(server->console()).substr(before);
    EXPECT_EQ(countOf(output, "File Request: "), size_t(Clients) * 4) << output;
    EXPECT_EQ(countOf(output, "Cannot find file: " + std::string(64, 'x') + "...\n"), size_t(Clients) * 4);
    EXPECT_EQ(countOf(output, "[File Server]: 996 more requests not shown, 496 more files not found\n"),
        size_t(Clients));
    EXPECT_LT(output.size(), size_t(Clients) * 1500) << output; // 60 KB a client before
}

// Addresses of one /64 share the places of one address on both ports. Needs a network namespace
// of its own, where the test may give the loopback interface addresses.
TEST(FilePortLimits, IPv6HostsAreCountedByTheirSixtyFourBitPrefix)
{
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "needs the privilege to make a network namespace";
    const char* addresses[] = {"fd00:64::1", "fd00:64::2", "fd00:64::3", "fd00:65::1"};
    bool configured = run({"ip", "link", "set", "lo", "up"});
    for (const char* address : addresses)
        configured = configured
            && run({"ip", "-6", "addr", "add", std::string(address) + "/128", "dev", "lo", "nodad"});
    if (!configured)
        GTEST_SKIP() << "the ip command could not give the loopback interface IPv6 addresses";

    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        writeConfig(dir, R"("maxWaitingPerAddress": 2, "maxFileClientsPerAddress": 2)");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    std::vector<std::unique_ptr<TestClient>> games, files;
    for (const char* address : {addresses[0], addresses[1]}) {
        games.push_back(std::make_unique<TestClient>(GamePort, true, address));
        EXPECT_TRUE(greet(*games.back())) << address;
        files.push_back(std::make_unique<TestClient>(FilePort, true, address));
        EXPECT_TRUE(served(*files.back())) << address;
    }
    TestClient thirdGame(GamePort, true, addresses[2]), thirdFile(FilePort, true, addresses[2]);
    ASSERT_TRUE(thirdGame.isConnected() && thirdFile.isConnected());
    EXPECT_TRUE(thirdGame.waitClosed(milliseconds(2000)));
    EXPECT_TRUE(thirdFile.waitClosed(milliseconds(2000)));

    TestClient otherGame(GamePort, true, addresses[3]), otherFile(FilePort, true, addresses[3]);
    EXPECT_TRUE(greet(otherGame));
    EXPECT_TRUE(served(otherFile));
}
