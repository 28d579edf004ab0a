// Datagrams from game clients: a u24 network id and a u24 key, then one message. A datagram
// counts only when the key is the player's and it comes from the host of the player's TCP
// connection, so nobody else can speak for a player by guessing its id.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

namespace Brivell {

// Keys are u24 values below this bound.
constexpr uint32_t UdpKeyBound = 16777215;

struct DatagramHeader {
    uint32_t networkId = 0;
    uint32_t key = 0;
};

constexpr uint32_t DatagramHeaderSize = 6;

// Counts a player's datagrams that come from its host with a wrong key. So many within a minute
// are a search for the key: from then on its datagrams are ignored for good (TCP goes on).
class DatagramKeyGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t MaxWrongKeys = 32;
    static constexpr Clock::duration Window = std::chrono::minutes(1);

    // True for the wrong key that closes the player's datagrams (once).
    [[nodiscard]] bool countWrongKey(Clock::time_point now);
    bool isClosed() const { return closed_; }

private:
    // The times of the last MaxWrongKeys wrong keys, oldest at next_.
    std::array<Clock::time_point, MaxWrongKeys> times_ {};
    size_t count_ = 0;
    size_t next_ = 0;
    bool closed_ = false;
};

// The header of a received datagram; none when it is too short to hold one.
[[nodiscard]] std::optional<DatagramHeader> readDatagramHeader(const uint8_t* data, size_t size);

// A new player's UDP key, drawn from the operating system's secure random source.
[[nodiscard]] uint32_t drawUdpKey();

// Whether sender has the IP address of the TCP peer (ports may differ); IPv4 addresses match
// their IPv4-mapped IPv6 form.
[[nodiscard]] bool isSameHost(const sockaddr_in6& tcpPeer, const sockaddr_storage& sender);

} // namespace Brivell
