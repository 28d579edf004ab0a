/*
 * Wraps POSIX calls for the server's sockets: creation makes close-on-exec dual-stack IPv6
 * sockets, binding takes any address on the given port, and the rest report success as a bool,
 * with errno left for lastSocketError.
 */
#include "server/Sockets.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Brivell {

namespace {

void setDualStack(SocketHandle socket)
{
    const int off = 0;
    // With IPV6_V6ONLY off, IPv4 peers arrive as mapped IPv6 addresses; the option takes effect
    // only if set before bind.
    setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
}

bool bindAny(SocketHandle socket, uint16_t port)
{
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

} // namespace

SocketHandle createTcpSocket()
{
    const SocketHandle s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s == InvalidSocket)
        return s;
    setDualStack(s);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return s;
}

SocketHandle createUdpSocket()
{
    const SocketHandle s = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s != InvalidSocket)
        setDualStack(s);
    return s;
}

bool bindUdpSocket(SocketHandle socket, uint16_t port) { return bindAny(socket, port); }

bool bindAndListen(SocketHandle socket, uint16_t port)
{
    setDualStack(socket);
    // Up to 50 connections may wait in the kernel for accept.
    return bindAny(socket, port) && listen(socket, 50) == 0;
}

bool setNonBlocking(SocketHandle socket)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    // The existing flags are kept and only O_NONBLOCK is added.
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setReceiveBuffer(SocketHandle socket, uint32_t bytes)
{
    // Example: asking 4 MiB where only 1 MiB is allowed gives a reported 2 MiB, below 4 MiB, so
    // false.
    const int wanted = int(bytes);
    // The forced form passes the system ceiling but needs the privilege; the plain one stops there.
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    int granted = 0;
    socklen_t length = sizeof granted;
    // The kernel reports twice what was asked (its bookkeeping included).
    return getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0 && granted >= wanted;
}

bool waitReadable(SocketHandle socket, int64_t timeoutMicroseconds)
{
    pollfd entry {socket, POLLIN, 0};
    // Example: 1500000 µs becomes 1 s and 500000000 ns.
    const timespec timeout {
        time_t(timeoutMicroseconds / 1000000), long(timeoutMicroseconds % 1000000) * 1000};
    // A timeout, an error or an interrupting signal all give false.
    return ppoll(&entry, 1, &timeout, nullptr) > 0;
}

uint16_t localPort(SocketHandle socket)
{
    sockaddr_in6 address {};
    socklen_t length = sizeof address;
    // 0 when the socket's name cannot be read.
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin6_port);
}

void closeSocket(SocketHandle socket)
{
    if (socket != InvalidSocket)
        close(socket);
}

// errno as it stands, so it must be read right after the failing call.
int lastSocketError() { return errno; }

} // namespace Brivell
