/*
 * Speaks the game's framing over a TCP socket: frame builds outgoing bytes, and receive takes
 * incoming bytes through three buffers in turn. readMore appends socket bytes to raw_, decodeFrame
 * strips one whole frame off raw_ and appends its message stream (inflated if compressed) to
 * messages_, and receive cuts u24-length messages off messages_, so one message may span frames.
 * throttle makes readMore pace itself to a byte rate. Every integer on the wire here is 24-bit
 * little-endian.
 */
#include "tests/support/TestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace Brivell::Testing {

Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

void putU24(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
}

static uint32_t u24At(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | uint32_t(b[at + 2]) << 16;
}

// A frame is a u24 payload size and a flag byte, then the payload; a compressed frame adds the u24
// inflated size before the zlib data. For one message "ab", the stream is 02 00 00 61 62 and the
// plain frame is 05 00 00 00 followed by it, 9 bytes in all.
Bytes frame(const std::vector<Bytes>& messages, bool compressed)
{
    Bytes stream;
    for (const Bytes& m : messages) {
        putU24(stream, uint32_t(m.size()));
        stream.insert(stream.end(), m.begin(), m.end());
    }
    Bytes out;
    if (!compressed) {
        putU24(out, uint32_t(stream.size()));
        out.push_back(0);
        out.insert(out.end(), stream.begin(), stream.end());
        return out;
    }
    // compressBound gives room for the worst case; compress then lowers length to the real packed
    // size, which the header carries.
    uLongf length = compressBound(uLong(stream.size()));
    Bytes packed(length);
    compress(packed.data(), &length, stream.data(), uLong(stream.size()));
    putU24(out, uint32_t(length));
    out.push_back(1);
    putU24(out, uint32_t(stream.size()));
    out.insert(out.end(), packed.begin(), packed.begin() + long(length));
    return out;
}

TestClient::TestClient(uint16_t port, bool ipv6, const char* from)
{
    if (ipv6) {
        socket_ = socket(AF_INET6, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in6 source {};
            source.sin6_family = AF_INET6;
            inet_pton(AF_INET6, from, &source.sin6_addr);
            // Binding first fixes the source address the server sees; if bind or connect fails,
            // the socket is closed and isConnected() reports false.
            if (bind(socket_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
                close();
        }
        sockaddr_in6 a {};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        if (connect(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            close();
    } else {
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in source {};
            source.sin_family = AF_INET;
            inet_pton(AF_INET, from, &source.sin_addr);
            if (bind(socket_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
                close();
        }
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            close();
    }
}

TestClient::~TestClient() { close(); }

void TestClient::close()
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

void TestClient::sendRaw(const Bytes& bytes)
{
    size_t sent = 0;
    while (socket_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error rather than a SIGPIPE that
        // would end the test; on any error the rest is dropped.
        const ssize_t n = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

void TestClient::throttle(uint32_t bytesPerSecond)
{
    const int buffer = 4096;
    // A small receive buffer makes unread data back up toward the server sooner, as it would on a
    // slow link.
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    readRate_ = bytesPerSecond;
    throttledSince_ = std::chrono::steady_clock::now();
    readSinceThrottle_ = 0;
}

bool TestClient::readMore(std::chrono::steady_clock::time_point deadline)
{
    if (socket_ < 0 || peerClosed_)
        return false;
    size_t most = 65536;
    if (readRate_ > 0) {
        // What the rate allows since the throttle began; wait for a little more when it is spent.
        const auto now = std::chrono::steady_clock::now();
        const double allowed = std::chrono::duration<double>(now - throttledSince_).count() * readRate_;
        // A link saves up no more than a tenth of a second while nobody reads.
        if (allowed > double(readSinceThrottle_) + readRate_ / 10.0)
            readSinceThrottle_ = uint64_t(allowed - readRate_ / 10.0);
        // Example at 10000 bytes a second, 1 s after throttle with 5000 bytes read: allowed is
        // 10000, above 5000 + 1000, so readSinceThrottle_ becomes 9000; 10000 is not below 9512,
        // so there is no wait, and most comes to about 1000.
        if (allowed < double(readSinceThrottle_ + 512)) {
            const auto ready = throttledSince_
                + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(double(readSinceThrottle_ + 512) / readRate_));
            // Reads wait until at least 512 bytes are allowed; if that moment is past the
            // deadline, the call sleeps until the deadline and reports nothing read.
            if (ready > deadline) {
                std::this_thread::sleep_until(deadline);
                return false;
            }
            std::this_thread::sleep_until(ready);
        }
        most = std::min<size_t>(most,
            size_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - throttledSince_).count()
                * readRate_)
                - readSinceThrottle_);
    }
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p {socket_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
        return false;
    uint8_t chunk[65536];
    const ssize_t n = recv(socket_, chunk, most, 0);
    // recv giving 0 or an error is taken as the server closing, and later calls then return false
    // at once.
    if (n <= 0) {
        peerClosed_ = true;
        return false;
    }
    readSinceThrottle_ += uint64_t(n);
    raw_.insert(raw_.end(), chunk, chunk + n);
    return true;
}

bool TestClient::decodeFrame()
{
    if (raw_.size() < 4)
        return false;
    const uint32_t length = u24At(raw_, 0);
    const uint8_t flag = raw_[3];
    const size_t header = flag == 1 ? 7 : 4;
    // Returns false until a whole frame is buffered; a compressed frame's header is 7 bytes, a
    // plain one 4.
    if (raw_.size() < header + length)
        return false;
    frameFlags_.push_back(flag);
    if (flag == 0) {
        messages_.insert(messages_.end(), raw_.begin() + 4, raw_.begin() + 4 + length);
        frameSizes_.push_back(length);
    } else {
        uLongf rawLength = u24At(raw_, 4);
        Bytes out(rawLength);
        uncompress(out.data(), &rawLength, raw_.data() + 7, length);
        messages_.insert(messages_.end(), out.begin(), out.begin() + long(rawLength));
        frameSizes_.push_back(rawLength);
    }
    raw_.erase(raw_.begin(), raw_.begin() + long(header + length));
    return true;
}

std::optional<Bytes> TestClient::receive(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Complete messages already decoded are served first, then buffered frames are decoded,
        // and only then is the socket read.
        if (messages_.size() >= 3) {
            const uint32_t length = u24At(messages_, 0);
            if (messages_.size() >= 3 + length) {
                Bytes body(messages_.begin() + 3, messages_.begin() + 3 + length);
                messages_.erase(messages_.begin(), messages_.begin() + 3 + length);
                return body;
            }
        }
        if (decodeFrame())
            continue;
        if (!readMore(deadline))
            return std::nullopt;
    }
}

bool TestClient::waitClosed(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Bytes read while waiting stay in raw_ for later receive calls; a timeout ends the loop with
    // peerClosed_ still false.
    while (!peerClosed_ && readMore(deadline)) { }
    return peerClosed_;
}

} // namespace Brivell::Testing
