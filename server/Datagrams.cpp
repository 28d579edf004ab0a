#include "server/Datagrams.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/random.h>

#include "core/Console.h"

namespace Brivell {

namespace {

// The 16-byte IPv6 form of an address; IPv4 becomes ::ffff:a.b.c.d. None for other families.
std::optional<in6_addr> ipv6Form(const sockaddr* address)
{
    if (address->sa_family == AF_INET6)
        return reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (address->sa_family != AF_INET)
        return std::nullopt;
    in6_addr mapped {};
    mapped.s6_addr[10] = 0xff;
    mapped.s6_addr[11] = 0xff;
    std::memcpy(&mapped.s6_addr[12], &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return mapped;
}

} // namespace

bool UdpEndpoint::operator==(const UdpEndpoint& other) const
{
    return port == other.port && std::memcmp(&address, &other.address, sizeof address) == 0;
}

std::optional<UdpEndpoint> endpointOf(const sockaddr_storage& sender)
{
    const auto* address = reinterpret_cast<const sockaddr*>(&sender);
    const std::optional<in6_addr> form = ipv6Form(address);
    if (!form)
        return std::nullopt;
    const uint16_t port = address->sa_family == AF_INET6
        ? reinterpret_cast<const sockaddr_in6*>(address)->sin6_port
        : reinterpret_cast<const sockaddr_in*>(address)->sin_port;
    return UdpEndpoint {*form, ntohs(port)};
}

bool DatagramKeyGuard::admits(const sockaddr_storage& sender, uint16_t announcedPort) const
{
    if (!endpointOnly_)
        return true;
    const std::optional<UdpEndpoint> from = endpointOf(sender);
    return from
        && ((established_ && *from == *established_) || (announcedPort != 0 && from->port == announcedPort));
}

// Once the guard is on, only admitted endpoints get here: the established one moves, if at all, to
// the announced port.
void DatagramKeyGuard::acceptKeyed(const sockaddr_storage& sender) { established_ = endpointOf(sender); }

bool DatagramKeyGuard::countWrongKey(Clock::time_point now)
{
    if (endpointOnly_)
        return false;
    // The window holds one fewer than MaxWrongKeys: the one it refuses is the last of them.
    endpointOnly_ = !wrongKeys_.take(now);
    return endpointOnly_;
}

std::optional<DatagramHeader> readDatagramHeader(const uint8_t* data, size_t size)
{
    if (size < DatagramHeaderSize)
        return std::nullopt;
    const auto u24 = [data](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16;
    };
    return DatagramHeader {u24(0), u24(3)};
}

uint32_t drawUdpKey()
{
    for (;;) {
        uint32_t value = 0;
        const ssize_t n = getrandom(&value, sizeof value, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(sizeof value)) {
            // Only a kernel without getrandom gets here; a guessable key is worse than stopping.
            Console::process().write(ConsoleSource::nobody(), ConsoleStream::Err,
                std::string("getrandom: ") + std::strerror(errno));
            std::abort();
        }
        // The 24 low bits are uniform; dropping the one value at the bound keeps them so.
        value &= 0xFFFFFF;
        if (value < UdpKeyBound)
            return value;
    }
}

bool isSameHost(const sockaddr_in6& tcpPeer, const sockaddr_storage& sender)
{
    const std::optional<in6_addr> peer = ipv6Form(reinterpret_cast<const sockaddr*>(&tcpPeer));
    const std::optional<in6_addr> from = ipv6Form(reinterpret_cast<const sockaddr*>(&sender));
    return peer && from && std::memcmp(&*peer, &*from, sizeof(in6_addr)) == 0;
}

} // namespace Brivell
