#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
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

void expectFreshClientServed()
{
    TestClient fresh(GamePort);
    fresh.sendMessages({bytesOf("MORVA00003")});
    const auto hello = fresh.receive();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->at(0), 0);
}

} // namespace

TEST(Robustness, BadInputFromOneClientLeavesTheServerServing)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();

    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"garbage", bytesOf("\x13\x37 this is not a frame at all \xFF\xFE\x00\x01")},
        {"unknown frame flag", {1, 0, 0, 2, 0xAA}},
        {"disconnect inside a frame", {0x10, 0, 0, 0, 'M', 'O'}},
        {"compressed frame of garbage", {4, 0, 0, 1, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}},
        {"a 16 MiB frame announced", {0xFF, 0xFF, 0xFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestClient bad(GamePort);
        bad.sendRaw(c.bytes);
        bad.close();
        expectFreshClientServed();
    }
}

TEST(Robustness, StrayDatagramsAreDropped)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(UdpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Bytes datagrams[] = {
        {}, // empty
        {1}, // shorter than its header
        {1, 0, 0, 0x39, 0x30, 0, 4, 1, 2}, // network id 1, a key, a move: nobody has that id
        Bytes(65000, 0xAB), // as large as a datagram gets
    };
    for (const Bytes& d : datagrams)
        sendto(udp, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(udp);
    expectFreshClientServed();
    EXPECT_TRUE(server->console().isRunning());
}

TEST(Robustness, AHundredClientsAtOnceAtMostSeventyWait)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    std::vector<std::unique_ptr<TestClient>> clients(100);
    std::vector<std::thread> connecting;
    for (int i = 0; i < 100; ++i) {
        connecting.emplace_back([&client = clients[i], i] {
            client = std::make_unique<TestClient>(GamePort, false, hostAddress(i).c_str());
        });
    }
    for (std::thread& t : connecting)
        t.join();

    // The server closes the extra ones as it accepts them, however long that takes (well within the
    // 20 s that would close the silent rest too); then it has closed no more.
    std::vector<bool> closed(clients.size(), false);
    const auto countClosed = [&] {
        for (size_t i = 0; i < clients.size(); ++i)
            closed[i] = closed[i] || clients[i]->waitClosed(std::chrono::milliseconds(10));
        return std::count(closed.begin(), closed.end(), true);
    };
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         countClosed() < 30 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(countClosed(), 30);

    clients.clear(); // every waiting client leaves; the server notices in its next ticks
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectFreshClientServed();
}

// Slow by nature: the silence rule is 20 seconds.
TEST(Robustness, SilentOrTricklingWaitingConnectionIsDroppedAfterTwentySeconds)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    TestClient silent(GamePort);
    TestClient greeted(GamePort);
    greeted.sendMessages({bytesOf("MORVA00003")});
    ASSERT_TRUE(greeted.receive());
    // A byte every three seconds never makes a message, so it is no sign of life.
    TestClient trickling(GamePort);
    std::thread trickle([&trickling] {
        for (const uint8_t byte : Bytes {0x40, 0, 0, 0, 'M', 'O', 'R'}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            trickling.sendRaw({byte});
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(silent.waitClosed(std::chrono::milliseconds(18000)));
    EXPECT_TRUE(silent.waitClosed(std::chrono::milliseconds(5000)));
    EXPECT_TRUE(greeted.waitClosed(std::chrono::milliseconds(2000))); // greeted, then silent too
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(18));
    trickle.join();
    EXPECT_TRUE(trickling.waitClosed(std::chrono::milliseconds(2000)));
    expectFreshClientServed();
}
