// Thin layer over POSIX sockets: dual-stack IPv6 listeners and UDP sockets.
#pragma once

#include <cstdint>

namespace Brivell {

using SocketHandle = int;
constexpr SocketHandle InvalidSocket = -1;

// An IPv6 TCP socket that also accepts IPv4 clients, with address reuse on.
[[nodiscard]] SocketHandle createTcpSocket();
// An IPv6 UDP socket that also serves IPv4 peers.
[[nodiscard]] SocketHandle createUdpSocket();
[[nodiscard]] bool bindUdpSocket(SocketHandle socket, uint16_t port);
[[nodiscard]] bool bindAndListen(SocketHandle socket, uint16_t port);
[[nodiscard]] bool setNonBlocking(SocketHandle socket);
// Asks for a receive buffer of at least bytes, beyond the system's usual ceiling where the process
// may; false when the socket has less.
[[nodiscard]] bool setReceiveBuffer(SocketHandle socket, uint32_t bytes);
// Waits at most timeoutMicroseconds for the socket to have data (or an error or end of stream).
[[nodiscard]] bool waitReadable(SocketHandle socket, int64_t timeoutMicroseconds);
// The port a bound socket listens on.
[[nodiscard]] uint16_t localPort(SocketHandle socket);
void closeSocket(SocketHandle socket);
[[nodiscard]] int lastSocketError();

} // namespace Brivell
