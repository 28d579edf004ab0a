#include "server/NetConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "core/Console.h"

namespace Brivell {

namespace {

const uint8_t* front(const ByteBuffer& buffer) { return buffer.data() + buffer.readPos(); }

// Bulk is framed while the socket's queue holds less than this share of a second of the client's
// drain as last measured (at least BulkLeadFloor), or BulkLeadUnmeasured while none is known: what
// is queued later waits behind that much and one bulk message at most.
constexpr double BulkLeadSeconds = 0.25;
constexpr uint64_t BulkLeadFloor = 4096;
constexpr uint64_t BulkLeadUnmeasured = 16384;

// Bytes written to the socket that its peer has not taken yet.
uint64_t queuedInSocket(SocketHandle socket)
{
    int queued = 0;
    if (ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return uint64_t(queued);
}

} // namespace

NetConnection::NetConnection(SocketHandle socket, NetLimits limits, std::shared_ptr<ConsoleShare> console)
    : socket_(socket)
    , console_(std::move(console))
    , lastActivity_(int64_t(std::time(nullptr)))
{
    setLimits(limits);
    socklen_t length = sizeof peerAddress_;
    getpeername(socket_, reinterpret_cast<sockaddr*>(&peerAddress_), &length);
    consoleLine(ConsoleSource(console_.get()), "LOL FAMILT: %i", int(peerAddress_.sin6_family));
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &peerAddress_.sin6_addr, text, sizeof text);
    consoleLine(ConsoleSource(console_.get()), "REMOTE IP %s", text);
}

NetConnection::~NetConnection() { closeOwnSocket(); }

void NetConnection::closeOwnSocket()
{
    std::lock_guard guard(socketLock_);
    closeSocket(socket_);
    socket_ = InvalidSocket;
}

void NetConnection::interrupt()
{
    std::lock_guard guard(socketLock_);
    if (socket_ != InvalidSocket)
        shutdown(socket_, SHUT_RDWR);
}

void NetConnection::setLimits(NetLimits limits)
{
    limits_ = limits;
    decoder_.setMaxBuffered(limits.maxInput);
    decoder_.setMaxFrame(limits.maxFrame);
    decoder_.setDecodeBudget(limits.decodePerTick);
    if (limits.sendTimeoutSeconds > 0) {
        const timeval timeout {time_t(limits.sendTimeoutSeconds), 0};
        setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    }
}

void NetConnection::setUdpPort(uint32_t port)
{
    udpPort_ = port >= 1 && port <= 65535 ? port : 0;
    if (udpPort_ == 0) // nowhere to send them
        while (!datagrams_.empty())
            dropOldestDatagram();
}

void NetConnection::receive()
{
    // A client held to a decoding budget keeps what waits for it in its own socket, not in the
    // server's memory.
    if (socket_ == InvalidSocket || closed_ || (limits_.decodePerTick > 0 && decoder_.holdsWholeFrame()))
        return;
    uint8_t chunk[MaxRead];
    const ssize_t n = recv(socket_, chunk, sizeof chunk, 0);
    if (n > 0) {
        decoder_.feed(chunk, uint32_t(n));
        // A frame this big can never be decoded; waiting for it would only hold the memory.
        if (decoder_.undecodedBytes() > limits_.maxInput)
            abandon("Too much data in the receive stream\n");
        else if (!limits_.activityOnMessages)
            touch();
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    const int error = n == 0 ? 0 : lastSocketError();
    closed_ = true;
    flush();
    shutdown(socket_, SHUT_WR);
    consoleLine(ConsoleSource(console_.get()), "CLIENT DISCONNECT WITH ERROR: %i", error);
}

bool NetConnection::readPacket(ByteBuffer& message)
{
    if (decoder_.readPacket(message)) {
        if (limits_.activityOnMessages)
            touch();
        return true;
    }
    if (decoder_.overflowed())
        abandon("Too much data in the receive stream\n");
    return false;
}

void NetConnection::queuePacket(const ByteBuffer& message)
{
    outgoing_.writeU24(message.size());
    outgoing_.appendBuffer(message);
}

void NetConnection::queueBulk(const ByteBuffer& message)
{
    bulk_.writeU24(message.size());
    bulk_.appendBuffer(message);
}

void NetConnection::queueDatagram(const ByteBuffer& message)
{
    if (datagrams_.size() >= MaxQueuedDatagrams)
        dropOldestDatagram(); // unreliable by nature: the newest matter most
    datagrams_.push_back(message);
    datagramBytes_ += message.size();
}

void NetConnection::dropOldestDatagram()
{
    datagramBytes_ -= datagrams_.front().size();
    datagrams_.pop_front();
}

void NetConnection::sendDatagrams(SocketHandle udpSocket)
{
    sockaddr_in6 six = peerAddress_;
    six.sin6_port = htons(uint16_t(udpPort_));
    sockaddr_in four {};
    four.sin_family = AF_INET;
    four.sin_port = htons(uint16_t(udpPort_));
    const bool isSix = peerAddress_.sin6_family == AF_INET6;
    const sockaddr* destination
        = isSix ? reinterpret_cast<const sockaddr*>(&six) : reinterpret_cast<const sockaddr*>(&four);
    const socklen_t destinationLength = isSix ? sizeof six : sizeof four;
    if (!isSix)
        four.sin_addr = reinterpret_cast<const sockaddr_in&>(peerAddress_).sin_addr;

    while (!datagrams_.empty()) {
        const ByteBuffer& datagram = datagrams_.front();
        const bool sent = sendto(udpSocket, datagram.data(), datagram.size(), MSG_NOSIGNAL, destination,
                              destinationLength)
            >= 0;
        if (!sent && !udpErrorReported_) {
            consoleLine(ConsoleSource(console_.get()), "UDP ERROR: %i", lastSocketError());
            udpErrorReported_ = true; // a failing destination fails every tick: one line is enough
        }
        dropOldestDatagram(); // a failed one too: kept, it would block every one behind it
        if (!sent)
            return;
    }
}

uint64_t NetConnection::sendPending()
{
    uint64_t taken = 0;
    while (sendBuffer_.bytesLeft() > 0) {
        const uint32_t piece = std::min(sendBuffer_.bytesLeft(), MaxSendPiece);
        const ssize_t n = send(socket_, front(sendBuffer_), piece, MSG_NOSIGNAL);
        const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (wouldBlock && limits_.sendTimeoutSeconds > 0) {
            abandon("A client took nothing for the send time-out\n"); // a peer that does not read
            return taken;
        }
        if (n < 0 && !wouldBlock && errno != EINTR)
            closed_ = true; // reset or gone: nothing more will ever be taken
        if (n <= 0)
            break;
        sendBuffer_.setReadPos(sendBuffer_.readPos() + uint32_t(n));
        taken += uint64_t(n);
        outputStalledSince_ = Clock::now();
    }
    if (sendBuffer_.bytesLeft() == 0)
        outputStalledSince_ = Clock::now();
    compact(sendBuffer_);
    // A burst leaves no buffer of its size behind: what is kept is sized to what still waits.
    if (sendBuffer_.capacity() > KeptCapacity && sendBuffer_.capacity() / 2 > sendBuffer_.bytesLeft())
        sendBuffer_ = ByteBuffer(front(sendBuffer_), sendBuffer_.bytesLeft());
    return taken;
}

uint64_t NetConnection::sendBulk()
{
    const std::optional<double> rate = drainMeter_.measuredBytesPerSecond();
    const uint64_t lead
        = rate ? std::max(BulkLeadFloor, uint64_t(*rate * BulkLeadSeconds)) : BulkLeadUnmeasured;
    uint64_t taken = 0;
    while (bulk_.bytesLeft() > 0 && sendBuffer_.bytesLeft() == 0 && socketQueued_ < lead && !closed_) {
        const uint32_t size = bulk_.data()[bulk_.readPos()] | bulk_.data()[bulk_.readPos() + 1] << 8
            | bulk_.data()[bulk_.readPos() + 2] << 16;
        const ByteBuffer message(front(bulk_), 3 + size);
        bulk_.setReadPos(bulk_.readPos() + 3 + size);
        if (!takesBulkOf(size))
            continue;
        const uint64_t first = framedTotal_;
        appendFrame(sendBuffer_, message);
        framedTotal_ += sendBuffer_.bytesLeft();
        if (limits_.measureDrain)
            bulkSpans_.emplace_back(first, framedTotal_);
        taken += sendPending();
        if (limits_.measureDrain)
            socketQueued_ = queuedInSocket(socket_);
    }
    compact(bulk_);
    return taken;
}

bool NetConnection::takesBulkOf(uint64_t bytes) const
{
    const std::optional<double> rate = drainMeter_.measuredBytesPerSecond();
    return !rate || double(bytes) <= *rate * LargestBulkSeconds;
}

// What left the socket's queue since the last flush: what was in it, and what it took since, less
// what is in it now.
void NetConnection::measureDrain(uint64_t before, uint64_t taken)
{
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - measuredAt_).count();
    measuredAt_ = now;
    const uint64_t drained = before + taken > socketQueued_ ? before + taken - socketQueued_ : 0;
    // Only while some of what was queued before is still queued did the queue never run empty: a
    // small message still unacknowledged at each flush is a client that keeps up, not a slow link.
    drainMeter_.record(seconds, drained, before > 0 && drained < before);
    drainedTotal_ = std::min(drainedTotal_ + drained, framedTotal_);
    while (!bulkSpans_.empty() && bulkSpans_.front().second <= drainedTotal_)
        bulkSpans_.pop_front();
}

uint64_t NetConnection::bulkInTransit() const
{
    uint64_t bytes = 0;
    for (const auto& [first, end] : bulkSpans_)
        bytes += end - std::max(first, drainedTotal_);
    return std::min(bytes, uint64_t(sendBuffer_.bytesLeft()) + socketQueued_);
}

void NetConnection::flush(SocketHandle udpSocket)
{
    if (limits_.maxOutput > 0 && pendingOutput() > limits_.maxOutput) {
        abandon("Too much unsent data for a client\n");
        return;
    }
    if (udpSocket != InvalidSocket)
        sendDatagrams(udpSocket);
    if (outgoing_.size() > 0) {
        const uint32_t before = sendBuffer_.bytesLeft();
        appendFrame(sendBuffer_, outgoing_);
        framedTotal_ += sendBuffer_.bytesLeft() - before;
        // Clearing keeps the memory; a big queue's is given back.
        if (outgoing_.capacity() > KeptCapacity)
            outgoing_ = ByteBuffer();
        else
            outgoing_.clear();
    }
    if (socket_ == InvalidSocket)
        return;
    const uint64_t queuedBefore = socketQueued_;
    uint64_t taken = sendPending();
    if (limits_.measureDrain)
        socketQueued_ = queuedInSocket(socket_);
    taken += sendBulk();
    if (limits_.measureDrain)
        measureDrain(queuedBefore, taken);
    // Judged after trying to send: when this thread was late, the socket may have taken everything
    // meanwhile, and a client that read is not one that stopped.
    if (limits_.stallSeconds > 0 && sendBuffer_.bytesLeft() > 0
        && Clock::now() - outputStalledSince_ >= std::chrono::seconds(limits_.stallSeconds))
        abandon("A client has not read what it was sent for too long\n");
}

void NetConnection::abandon(const char* reason)
{
    if (socket_ == InvalidSocket)
        return;
    closeReason_ = reason;
    if (closeReason_.ends_with('\n'))
        closeReason_.pop_back();
    consoleLine(ConsoleSource(console_.get()), "%s", closeReason_.c_str());
    closed_ = true;
    outgoing_.clear();
    bulk_.clear();
    bulkSpans_.clear();
    sendBuffer_.clear();
    datagrams_.clear();
    datagramBytes_ = 0;
    closeOwnSocket();
}

void NetConnection::close()
{
    if (socket_ == InvalidSocket)
        return;
    closed_ = true;
    flush();
    shutdown(socket_, SHUT_WR);
    closeOwnSocket();
}

} // namespace Brivell
