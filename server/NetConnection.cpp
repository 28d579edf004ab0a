#include "server/NetConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <sys/time.h>

namespace Brivell {

namespace {

const uint8_t* front(const ByteBuffer& buffer) { return buffer.data() + buffer.readPos(); }

} // namespace

NetConnection::NetConnection(SocketHandle socket, NetLimits limits)
    : socket_(socket)
    , lastActivity_(int64_t(std::time(nullptr)))
{
    setLimits(limits);
    socklen_t length = sizeof peerAddress_;
    getpeername(socket_, reinterpret_cast<sockaddr*>(&peerAddress_), &length);
    printf("LOL FAMILT: %i\n", int(peerAddress_.sin6_family));
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &peerAddress_.sin6_addr, text, sizeof text);
    printf("REMOTE IP %s\n", text);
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
    printf("CLIENT DISCONNECT WITH ERROR: %i\n", error);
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
            printf("UDP ERROR: %i\n", lastSocketError());
            udpErrorReported_ = true; // a failing destination fails every tick: one line is enough
        }
        dropOldestDatagram(); // a failed one too: kept, it would block every one behind it
        if (!sent)
            return;
    }
}

void NetConnection::sendPending()
{
    while (sendBuffer_.bytesLeft() > 0) {
        const uint32_t piece = std::min(sendBuffer_.bytesLeft(), MaxSendPiece);
        const ssize_t n = send(socket_, front(sendBuffer_), piece, MSG_NOSIGNAL);
        const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (wouldBlock && limits_.sendTimeoutSeconds > 0) {
            abandon("A client took nothing for the send time-out\n"); // a peer that does not read
            return;
        }
        if (n < 0 && !wouldBlock && errno != EINTR)
            closed_ = true; // reset or gone: nothing more will ever be taken
        if (n <= 0)
            break;
        sendBuffer_.setReadPos(sendBuffer_.readPos() + uint32_t(n));
        outputStalledSince_ = Clock::now();
    }
    if (sendBuffer_.bytesLeft() == 0)
        outputStalledSince_ = Clock::now();
    compact(sendBuffer_);
}

void NetConnection::flush(SocketHandle udpSocket)
{
    if (limits_.maxOutput > 0 && pendingOutput() > limits_.maxOutput) {
        abandon("Too much unsent data for a client\n");
        return;
    }
    if (limits_.stallSeconds > 0 && sendBuffer_.bytesLeft() > 0
        && Clock::now() - outputStalledSince_ >= std::chrono::seconds(limits_.stallSeconds)) {
        abandon("A client has not read what it was sent for too long\n");
        return;
    }
    if (udpSocket != InvalidSocket)
        sendDatagrams(udpSocket);
    if (outgoing_.size() > 0) {
        appendFrame(sendBuffer_, outgoing_);
        outgoing_.clear();
    }
    if (socket_ != InvalidSocket)
        sendPending();
}

void NetConnection::abandon(const char* reason)
{
    if (socket_ == InvalidSocket)
        return;
    printf("%s", reason);
    closed_ = true;
    outgoing_.clear();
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
