// One client's TCP connection (game port or file port): decodes frames into messages, queues and
// frames outgoing messages (compressed from 2000 bytes on), and holds UDP datagrams until a flush.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <netinet/in.h>

#include "core/ByteBuffer.h"
#include "server/Datagrams.h"
#include "server/Framing.h"
#include "server/Sockets.h"

namespace Brivell {

// What one connection may hold before it is closed, and what counts as a sign of life.
struct NetLimits {
    // Received input held at once, undecoded or decoded.
    uint32_t maxInput = 10485760;
    // Output not yet taken by the socket, queued datagrams included, beyond which the client is
    // closed however it reads; 0 leaves it to the owner, which throttles itself.
    uint32_t maxOutput = 0;
    // Only whole messages refresh the activity time, so a trickle of bytes keeps nobody alive.
    bool activityOnMessages = false;
    // Blocking sockets: a send that takes nothing for this many seconds closes the connection;
    // 0 waits for as long as the peer does.
    uint32_t sendTimeoutSeconds = 0;
    // A client that has taken none of its unsent output for this long does not read: it is
    // closed. 0: never. A burst that a reading client takes in time is no reason.
    int64_t stallSeconds = 0;
    // Messages decoded per tick, in bytes (0: no limit); the rest waits in the socket.
    uint32_t decodePerTick = 0;
    // Largest frame contents (plain or inflated); larger frames close the connection.
    uint32_t maxFrame = UINT32_MAX;
};

class NetConnection {
public:
    static constexpr uint32_t MaxRead = 65535;
    static constexpr uint32_t MaxSendPiece = 8192;
    // Datagrams waiting for a flush; a newer one pushes the oldest out.
    static constexpr size_t MaxQueuedDatagrams = 256;

    explicit NetConnection(SocketHandle socket, NetLimits limits = {});
    ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // One read; with a decoding budget, none while a whole frame still waits to be decoded.
    void receive();
    // Begins a tick of decoding: the decoding budget is refilled.
    void startTick() { decoder_.startTick(); }
    // Moves one complete message body into message (which should be empty); false when none is whole.
    [[nodiscard]] bool readPacket(ByteBuffer& message);
    void queuePacket(const ByteBuffer& message);
    void queueDatagram(const ByteBuffer& message);
    // Sends queued datagrams through udpSocket (kept queued without one), then the queued
    // messages as one frame, as far as the socket takes them without waiting.
    void flush(SocketHandle udpSocket = InvalidSocket);
    void close();
    // Safe from another thread while the connection lives: shuts the socket down, so that its
    // owner's wait or send ends and the owner sees the connection closed.
    void interrupt();
    void setLimits(NetLimits limits);

    SocketHandle socket() const { return socket_; }
    const sockaddr_in6& peerAddress() const { return peerAddress_; }
    bool isClosed() const { return closed_; }
    bool awaitingVersion() const { return awaitingVersion_; }
    void setAwaitingVersion(bool value) { awaitingVersion_ = value; }
    int64_t lastActivity() const { return lastActivity_; }
    void touch() { lastActivity_ = int64_t(std::time(nullptr)); }
    // Whole seconds since the last sign of life.
    int64_t silentSeconds() const { return int64_t(std::time(nullptr)) - lastActivity_; }
    bool udpEnabled() const { return udpEnabled_; }
    void setUdpEnabled(bool value) { udpEnabled_ = value; }
    uint32_t udpPort() const { return udpPort_; }
    // A port outside 1 to 65535 leaves the client without UDP (0).
    void setUdpPort(uint32_t port);
    DatagramKeyGuard& keyGuard() { return keyGuard_; }
    uint32_t unsentBytes() const { return sendBuffer_.bytesLeft(); }
    // Bytes of messages queued for the next frame.
    uint32_t queuedBytes() const { return outgoing_.size(); }
    size_t queuedDatagrams() const { return datagrams_.size(); }
    // Everything waiting to go: queued messages, framed bytes and datagrams.
    uint64_t pendingOutput() const
    {
        return uint64_t(outgoing_.size()) + sendBuffer_.bytesLeft() + datagramBytes_;
    }
    // Closes at once, dropping what is queued, with one console line saying why.
    void abandon(const char* reason);

private:
    using Clock = std::chrono::steady_clock;

    void sendDatagrams(SocketHandle udpSocket);
    void sendPending();
    void dropOldestDatagram();

    // Closes the socket and forgets it, under the lock that interrupt takes.
    void closeOwnSocket();

    SocketHandle socket_;
    std::mutex socketLock_; // only the owner's thread changes socket_; it does so under this lock
    NetLimits limits_;
    sockaddr_in6 peerAddress_ {};
    FrameDecoder decoder_; // received bytes and the messages decoded from them
    ByteBuffer outgoing_;
    ByteBuffer sendBuffer_;
    std::deque<ByteBuffer> datagrams_;
    uint64_t datagramBytes_ = 0;
    bool udpErrorReported_ = false;
    DatagramKeyGuard keyGuard_;
    // Since when the framed output has waited without the socket taking any of it.
    Clock::time_point outputStalledSince_ = Clock::now();
    bool closed_ = false;
    bool awaitingVersion_ = true;
    int64_t lastActivity_ = 0;
    bool udpEnabled_ = false;
    uint32_t udpPort_ = 0;
};

} // namespace Brivell
