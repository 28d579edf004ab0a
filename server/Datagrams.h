// Datagrams from game clients: a u24 network id and a u24 key, then one message. A datagram
// counts only when the key is the player's and it comes from the host of the player's TCP
// connection, so nobody else can speak for a player by guessing its id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

#include "core/RateWindow.h"

namespace Brivell {

// Keys are u24 values below this bound.
constexpr uint32_t UdpKeyBound = 16777215;

struct DatagramHeader {
    uint32_t networkId = 0;
    uint32_t key = 0;
};

constexpr uint32_t DatagramHeaderSize = 6;

// Where a datagram came from: the IPv6 form of its address (IPv4 mapped) and its port.
struct UdpEndpoint {
    in6_addr address {};
    uint16_t port = 0;
    bool operator==(const UdpEndpoint& other) const;
};

// None for an address family other than IPv4 and IPv6.
[[nodiscard]] std::optional<UdpEndpoint> endpointOf(const sockaddr_storage& sender);

// Counts a player's datagrams that come from its host with a wrong key, and remembers the address
// and port of its last correctly keyed one: its established endpoint. So many wrong keys within a
// minute are a search for the key (perhaps by someone behind the player's own NAT): from then on,
// for the rest of the session, only datagrams from the established endpoint or from the port the
// player's connection announced are read, so that the player's own go on working (also before
// its first correctly keyed one, and after its NAT gave it a new port) and a guess from anywhere
// else is never read.
class DatagramKeyGuard {
public:
    static constexpr size_t MaxWrongKeys = 32;
    using WrongKeys = RateWindow<MaxWrongKeys - 1, 60>;
    using Clock = WrongKeys::Clock;

    // Whether a datagram from sender, which has the address of the player's connection, is looked
    // at: any until the search was seen, then only one from the established endpoint or from
    // announcedPort (the player's UDP port as its connection last announced it; 0: none).
    [[nodiscard]] bool admits(const sockaddr_storage& sender, uint16_t announcedPort) const;
    // A correctly keyed datagram from sender was read: sender is the established endpoint now.
    void acceptKeyed(const sockaddr_storage& sender);
    // True for the wrong key that limits the player's datagrams to its endpoint (once).
    [[nodiscard]] bool countWrongKey(Clock::time_point now);
    bool isEndpointOnly() const { return endpointOnly_; }

private:
    WrongKeys wrongKeys_;
    bool endpointOnly_ = false;
    std::optional<UdpEndpoint> established_;
};

// The header of a received datagram; none when it is too short to hold one.
[[nodiscard]] std::optional<DatagramHeader> readDatagramHeader(const uint8_t* data, size_t size);

// A new player's UDP key, drawn from the operating system's secure random source.
[[nodiscard]] uint32_t drawUdpKey();

// Whether sender has the IP address of the TCP peer (ports may differ); IPv4 addresses match
// their IPv4-mapped IPv6 form.
[[nodiscard]] bool isSameHost(const sockaddr_in6& tcpPeer, const sockaddr_storage& sender);

} // namespace Brivell
