// Datagrams from game clients: a u24 network id and a u24 key, then one message. A datagram
// counts only when the key is the player's and it comes from the host of the player's TCP
// connection, so nobody else can speak for a player by guessing its id.
#pragma once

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

// The header of a received datagram; none when it is too short to hold one.
[[nodiscard]] std::optional<DatagramHeader> readDatagramHeader(const uint8_t* data, size_t size);

// A new player's UDP key, drawn from the operating system's secure random source.
[[nodiscard]] uint32_t drawUdpKey();

// Whether sender has the IP address of the TCP peer (ports may differ); IPv4 addresses match
// their IPv4-mapped IPv6 form.
[[nodiscard]] bool isSameHost(const sockaddr_in6& tcpPeer, const sockaddr_storage& sender);

} // namespace Brivell
