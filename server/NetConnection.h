// One client's TCP connection (game port or file port): decodes frames into messages, queues and
// frames outgoing messages (compressed from 2000 bytes on), holds bulk behind them, and holds UDP
// datagrams until a flush.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <utility>

#include "core/ByteBuffer.h"
#include "core/Console.h"
#include "server/Datagrams.h"
#include "server/DrainMeter.h"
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
    // Whether the bytes waiting in the socket's own queue and the rate at which they leave it are
    // followed (a question to the system at each flush).
    bool measureDrain = false;
};

class NetConnection {
public:
    static constexpr uint32_t MaxRead = 65535;
    static constexpr uint32_t MaxSendPiece = 8192;
    // Datagrams waiting for a flush; a newer one pushes the oldest out.
    static constexpr size_t MaxQueuedDatagrams = 256;
    // Output buffers keep up to this much memory between flushes; beyond it they shrink to what
    // they hold, so that many connections hold what they have queued, not their largest burst.
    static constexpr uint32_t KeptCapacity = 65536;

    // Its console lines are charged to console (none: nobody), the share of its client's address.
    explicit NetConnection(
        SocketHandle socket, NetLimits limits = {}, std::shared_ptr<ConsoleShare> console = {});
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
    // A message that goes after every queued message, only once the socket's queue is nearly empty,
    // so that what is queued later with queuePacket passes it.
    void queueBulk(const ByteBuffer& message);
    void queueDatagram(const ByteBuffer& message);
    // Sends queued datagrams through udpSocket (kept queued without one), then the queued
    // messages as one frame and bulk messages as far as there is room, as far as the socket takes
    // them without waiting.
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
    // Everything waiting to go: queued messages, bulk, framed bytes and datagrams.
    uint64_t pendingOutput() const
    {
        return uint64_t(outgoing_.size()) + bulk_.bytesLeft() + sendBuffer_.bytesLeft() + datagramBytes_;
    }
    // What a message queued now waits behind on its way by TCP, bulk left out: queued messages,
    // framed bytes and the socket's own queue (as of the last flush, when measured).
    uint64_t backlog() const
    {
        return uint64_t(outgoing_.size()) + sendBuffer_.bytesLeft() + socketQueued_ - bulkInTransit();
    }
    uint64_t bulkBytes() const { return bulk_.bytesLeft(); }
    // Bytes a second the client takes, once measured (NetLimits::measureDrain).
    std::optional<double> drainRate() const { return drainMeter_.bytesPerSecond(); }
    // Whether a bulk message of this many bytes takes at most LargestBulkSeconds of the drain as
    // last measured, never a probe's guess (any does while no drain is known): once framed, what
    // is queued after it waits until it has gone, so a larger one is not sent.
    static constexpr double LargestBulkSeconds = 1.0;
    [[nodiscard]] bool takesBulkOf(uint64_t bytes) const;
    // Closes at once, dropping what is queued, with one console line saying why.
    void abandon(const char* reason);
    // Why abandon closed it; empty when it was not abandoned.
    const std::string& closeReason() const { return closeReason_; }
    ConsoleShare* consoleShare() const { return console_.get(); }
    const std::shared_ptr<ConsoleShare>& consoleShareHandle() const { return console_; }

private:
    using Clock = std::chrono::steady_clock;

    void sendDatagrams(SocketHandle udpSocket);
    // Bytes the socket took.
    uint64_t sendPending();
    // Frames bulk while the socket's queue holds less than a little of the client's drain; bulk
    // that the drain measured since it was queued does not take is dropped.
    uint64_t sendBulk();
    void measureDrain(uint64_t before, uint64_t taken);
    // Framed bulk bytes that its peer has not taken yet.
    uint64_t bulkInTransit() const;
    void dropOldestDatagram();

    // Closes the socket and forgets it, under the lock that interrupt takes.
    void closeOwnSocket();

    SocketHandle socket_;
    std::shared_ptr<ConsoleShare> console_;
    std::string closeReason_;
    std::mutex socketLock_; // only the owner's thread changes socket_; it does so under this lock
    NetLimits limits_;
    sockaddr_in6 peerAddress_ {};
    FrameDecoder decoder_; // received bytes and the messages decoded from them
    ByteBuffer outgoing_;
    ByteBuffer bulk_; // whole messages, each with its length, read from readPos
    ByteBuffer sendBuffer_;
    uint64_t socketQueued_ = 0; // unsent in the socket's own queue at the last flush
    // Bytes framed and bytes the peer took, since the start; the framed bulk among them as spans
    // [first, end) of those counts, so that the bulk in the way is known.
    uint64_t framedTotal_ = 0;
    uint64_t drainedTotal_ = 0;
    std::deque<std::pair<uint64_t, uint64_t>> bulkSpans_;
    DrainMeter drainMeter_;
    Clock::time_point measuredAt_ = Clock::now();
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
