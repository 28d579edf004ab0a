#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <set>

#include "server/Datagrams.h"

using namespace Brivell;

namespace {

sockaddr_storage address(const char* ip, uint16_t port)
{
    sockaddr_storage storage {};
    if (std::strchr(ip, ':')) {
        auto& six = reinterpret_cast<sockaddr_in6&>(storage);
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(port);
        EXPECT_EQ(inet_pton(AF_INET6, ip, &six.sin6_addr), 1) << ip;
    } else {
        auto& four = reinterpret_cast<sockaddr_in&>(storage);
        four.sin_family = AF_INET;
        four.sin_port = htons(port);
        EXPECT_EQ(inet_pton(AF_INET, ip, &four.sin_addr), 1) << ip;
    }
    return storage;
}

sockaddr_in6 tcpPeer(const char* ip)
{
    const sockaddr_storage storage = address(ip, 50000);
    return reinterpret_cast<const sockaddr_in6&>(storage);
}

} // namespace

TEST(Datagrams, HeaderIsTwoLittleEndianU24s)
{
    const uint8_t datagram[] = {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFE, 0x2A};
    const std::optional<DatagramHeader> header = readDatagramHeader(datagram, sizeof datagram);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->networkId, 0x030201u);
    EXPECT_EQ(header->key, 0xFEFFFFu);
    EXPECT_TRUE(readDatagramHeader(datagram, 6));
    EXPECT_FALSE(readDatagramHeader(datagram, 5));
    EXPECT_FALSE(readDatagramHeader(datagram, 0));
}

TEST(Datagrams, SenderMustBeTheHostOfTheTcpConnection)
{
    struct Case {
        const char* peer;
        const char* sender;
        bool same;
    };
    const Case cases[] = {
        {"::ffff:192.0.2.7", "::ffff:192.0.2.7", true}, // dual-stack sockets see IPv4 mapped
        {"::ffff:192.0.2.7", "192.0.2.7", true},
        {"::ffff:192.0.2.7", "::ffff:192.0.2.8", false},
        {"::ffff:192.0.2.7", "192.0.2.8", false},
        {"2001:db8::1", "2001:db8::1", true},
        {"2001:db8::1", "2001:db8::2", false},
        {"::1", "::ffff:127.0.0.1", false},
        {"::ffff:0.0.0.0", "::", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " / " + c.sender);
        EXPECT_EQ(isSameHost(tcpPeer(c.peer), address(c.sender, 40000)), c.same);
    }
    sockaddr_storage unknown {};
    unknown.ss_family = AF_UNIX;
    EXPECT_FALSE(isSameHost(tcpPeer("::ffff:192.0.2.7"), unknown));
}

TEST(Datagrams, UdpKeysAreBelowTheBoundAndUnpredictable)
{
    std::set<uint32_t> keys;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t key = drawUdpKey();
        ASSERT_LT(key, UdpKeyBound);
        keys.insert(key);
    }
    // 2000 draws from 2^24 values collide a handful of times at most; a fixed seed would repeat.
    EXPECT_GT(keys.size(), 1990u);
}

TEST(Datagrams, ThirtyTwoWrongKeysWithinAMinuteLimitAPlayersDatagramsOnce)
{
    using Clock = DatagramKeyGuard::Clock;
    const Clock::time_point start = Clock::now();
    DatagramKeyGuard guard;
    for (size_t i = 1; i < DatagramKeyGuard::MaxWrongKeys; ++i)
        EXPECT_FALSE(guard.countWrongKey(start + std::chrono::seconds(i)));
    EXPECT_FALSE(guard.isEndpointOnly());
    EXPECT_TRUE(guard.countWrongKey(start + std::chrono::seconds(40)));
    EXPECT_TRUE(guard.isEndpointOnly());
    EXPECT_FALSE(guard.countWrongKey(start + std::chrono::seconds(41))); // said once

    // One wrong key every two seconds never makes 32 within a minute.
    DatagramKeyGuard slow;
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(slow.countWrongKey(start + std::chrono::seconds(2 * i)));
    EXPECT_FALSE(slow.isEndpointOnly());
}

// After a search for the key, only the address and port of the last correctly keyed datagram and
// the port the player's connection announced (on its host, which the caller checks) are read: an
// IPv4 sender matches its mapped form; another port does not. A keyed datagram from the announced
// port moves the established endpoint there.
TEST(Datagrams, AfterASearchOnlyTheEstablishedEndpointAndTheAnnouncedPortAreRead)
{
    const auto search = [](DatagramKeyGuard& guard) {
        const DatagramKeyGuard::Clock::time_point now = DatagramKeyGuard::Clock::now();
        for (size_t i = 0; i < DatagramKeyGuard::MaxWrongKeys; ++i)
            (void)guard.countWrongKey(now);
        ASSERT_TRUE(guard.isEndpointOnly());
    };
    DatagramKeyGuard guard;
    EXPECT_TRUE(guard.admits(address("192.0.2.7", 5000), 0));
    guard.acceptKeyed(address("192.0.2.7", 4000));
    guard.acceptKeyed(address("192.0.2.7", 5000)); // the last one counts
    search(guard);
    const struct {
        const char* host;
        uint16_t port;
        uint16_t announced;
        bool admitted;
    } cases[] = {
        {"192.0.2.7", 5000, 0, true}, // established
        {"::ffff:192.0.2.7", 5000, 0, true},
        {"192.0.2.7", 5000, 6000, true},
        {"192.0.2.7", 4000, 0, false}, // keyed once, but not last
        {"192.0.2.8", 5000, 0, false},
        {"192.0.2.7", 6000, 6000, true}, // announced
        {"::ffff:192.0.2.7", 6000, 6000, true},
        {"192.0.2.7", 6000, 0, false},
        {"192.0.2.7", 4000, 6000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guard.admits(address(c.host, c.port), c.announced), c.admitted)
            << c.host << " " << c.port << " announced " << c.announced;
    sockaddr_storage unknown {};
    unknown.ss_family = AF_UNIX;
    EXPECT_FALSE(guard.admits(unknown, 6000));

    guard.acceptKeyed(address("192.0.2.7", 6000)); // from the announced port: established there
    EXPECT_TRUE(guard.admits(address("192.0.2.7", 6000), 7000));
    EXPECT_FALSE(guard.admits(address("192.0.2.7", 5000), 7000));

    // No datagram of its own yet: only the announced port is read after the search.
    DatagramKeyGuard fresh;
    search(fresh);
    EXPECT_FALSE(fresh.admits(address("192.0.2.7", 5000), 0));
    EXPECT_FALSE(fresh.admits(address("192.0.2.7", 5000), 6000));
    EXPECT_TRUE(fresh.admits(address("192.0.2.7", 6000), 6000));
}
