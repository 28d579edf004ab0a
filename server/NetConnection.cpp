#include "server/NetConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <vector>
#include <zlib.h>

namespace Brivell {

namespace {

// A buffer used as a queue is compacted once its consumed front outgrows what is left.
void compact(ByteBuffer& buffer)
{
    if (buffer.readPos() > 0 && buffer.readPos() >= buffer.bytesLeft())
        buffer.discardRead();
}

uint32_t peekU24(ByteBuffer& buffer, uint32_t offset)
{
    const uint32_t start = buffer.readPos();
    buffer.setReadPos(start + offset);
    const uint32_t value = buffer.readU24();
    buffer.setReadPos(start);
    return value;
}

uint8_t peekU8(ByteBuffer& buffer, uint32_t offset)
{
    const uint32_t start = buffer.readPos();
    buffer.setReadPos(start + offset);
    const uint8_t value = buffer.readU8();
    buffer.setReadPos(start);
    return value;
}

const uint8_t* front(const ByteBuffer& buffer) { return buffer.data() + buffer.readPos(); }

} // namespace

NetConnection::NetConnection(SocketHandle socket)
    : socket_(socket)
    , lastActivity_(int64_t(std::time(nullptr)))
{
    socklen_t length = sizeof peerAddress_;
    getpeername(socket_, reinterpret_cast<sockaddr*>(&peerAddress_), &length);
    printf("LOL FAMILT: %i\n", int(peerAddress_.sin6_family));
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &peerAddress_.sin6_addr, text, sizeof text);
    printf("REMOTE IP %s\n", text);
}

NetConnection::~NetConnection()
{
    if (socket_ != InvalidSocket)
        closeSocket(socket_);
}

void NetConnection::receive()
{
    if (socket_ == InvalidSocket)
        return;
    if (receiveBuffer_.bytesLeft() >= MaxReceiveBuffer) {
        printf("Too much data in the receive stream\n");
        return;
    }
    uint8_t chunk[MaxRead];
    const ssize_t n = recv(socket_, chunk, sizeof chunk, 0);
    if (n > 0) {
        compact(receiveBuffer_);
        receiveBuffer_.append(chunk, uint32_t(n));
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

NetConnection::FrameResult NetConnection::decodeFrame()
{
    const uint32_t available = receiveBuffer_.bytesLeft();
    if (available < 4)
        return FrameResult::Incomplete;
    const uint32_t length = peekU24(receiveBuffer_, 0);
    const uint8_t flag = peekU8(receiveBuffer_, 3);
    if (flag > 1)
        return FrameResult::Invalid;
    const uint32_t header = flag == 0 ? 4 : 7;
    if (uint64_t(available) < uint64_t(length) + header)
        return FrameResult::Incomplete;

    compact(packetStream_);
    if (flag == 0) {
        packetStream_.append(front(receiveBuffer_) + 4, length);
    } else {
        // Only the bytes the inflater really produced are kept, never uninitialised ones.
        const uint32_t rawLength = peekU24(receiveBuffer_, 4);
        std::vector<uint8_t> raw(rawLength);
        z_stream zs {};
        if (inflateInit(&zs) == Z_OK) {
            zs.next_in = const_cast<Bytef*>(front(receiveBuffer_) + 7);
            zs.avail_in = length;
            zs.next_out = raw.data();
            zs.avail_out = rawLength;
            inflate(&zs, Z_FINISH);
            packetStream_.append(raw.data(), uint32_t(zs.total_out));
            inflateEnd(&zs);
        }
    }
    receiveBuffer_.setReadPos(receiveBuffer_.readPos() + header + length);
    return FrameResult::Decoded;
}

bool NetConnection::readPacket(ByteBuffer& message)
{
    for (;;) {
        const uint32_t buffered = packetStream_.bytesLeft();
        if (buffered >= 3) {
            const uint32_t length = peekU24(packetStream_, 0);
            if (length <= buffered - 3) {
                message.append(front(packetStream_) + 3, length);
                packetStream_.setReadPos(packetStream_.readPos() + 3 + length);
                return true;
            }
            printf("BIGG ASS PROBLEMS\n");
        }
        if (decodeFrame() != FrameResult::Decoded)
            return false;
    }
}

void NetConnection::queuePacket(const ByteBuffer& message)
{
    outgoing_.writeU24(message.size());
    outgoing_.appendBuffer(message);
}

void NetConnection::queueDatagram(const ByteBuffer& message) { datagrams_.push_back(message); }

void NetConnection::sendDatagrams(SocketHandle udpSocket)
{
    sockaddr_in6 six = peerAddress_;
    six.sin6_port = htons(uint16_t(udpPort_));
    sockaddr_in four {};
    four.sin_family = AF_INET;
    four.sin_port = htons(uint16_t(udpPort_));
    const bool isSix = peerAddress_.sin6_family == AF_INET6;
    const sockaddr* destination = isSix ? reinterpret_cast<const sockaddr*>(&six) : reinterpret_cast<const sockaddr*>(&four);
    const socklen_t destinationLength = isSix ? sizeof six : sizeof four;
    if (!isSix)
        four.sin_addr = reinterpret_cast<const sockaddr_in&>(peerAddress_).sin_addr;

    while (!datagrams_.empty()) {
        const ByteBuffer& datagram = datagrams_.front();
        if (sendto(udpSocket, datagram.data(), datagram.size(), MSG_NOSIGNAL, destination, destinationLength) < 0) {
            printf("UDP ERROR: %i\n", lastSocketError());
            return;
        }
        datagrams_.pop_front();
    }
}

void NetConnection::frameOutgoing()
{
    const uint32_t size = outgoing_.size();
    if (size == 0)
        return;
    compact(sendBuffer_);
    if (size >= CompressFrom) {
        uLongf compressedLength = uLongf(uint32_t(size * 1.1) + 12);
        std::vector<uint8_t> compressed(compressedLength);
        if (compress2(compressed.data(), &compressedLength, outgoing_.data(), size, Z_DEFAULT_COMPRESSION) == Z_OK) {
            sendBuffer_.writeU24(uint32_t(compressedLength));
            sendBuffer_.writeU8(1);
            sendBuffer_.writeU24(size);
            sendBuffer_.append(compressed.data(), uint32_t(compressedLength));
            outgoing_.clear();
            return;
        }
        // A frame that cannot be compressed still goes out, plain, rather than being lost.
    }
    sendBuffer_.writeU24(size);
    sendBuffer_.writeU8(0);
    sendBuffer_.appendBuffer(outgoing_);
    outgoing_.clear();
}

void NetConnection::sendPending()
{
    while (sendBuffer_.bytesLeft() > 0) {
        const uint32_t piece = std::min(sendBuffer_.bytesLeft(), MaxSendPiece);
        const ssize_t n = send(socket_, front(sendBuffer_), piece, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sendBuffer_.setReadPos(sendBuffer_.readPos() + uint32_t(n));
    }
    compact(sendBuffer_);
}

void NetConnection::flush(SocketHandle udpSocket)
{
    if (udpSocket != InvalidSocket)
        sendDatagrams(udpSocket);
    frameOutgoing();
    if (socket_ != InvalidSocket)
        sendPending();
}

void NetConnection::close()
{
    if (socket_ == InvalidSocket)
        return;
    closed_ = true;
    flush();
    shutdown(socket_, SHUT_WR);
    closeSocket(socket_);
    socket_ = InvalidSocket;
}

} // namespace Brivell
