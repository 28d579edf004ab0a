// A game-protocol client for tests, written apart from the server's own connection code so that
// it checks the wire format independently: frames, optional zlib payloads, u24-length messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Brivell::Testing {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text);
void putU24(Bytes& out, uint32_t v);
// One frame holding the messages (each gets its u24 length), compressed when asked.
Bytes frame(const std::vector<Bytes>& messages, bool compressed = false);

class TestClient {
public:
    // Connects to 127.0.0.1 (or ::1 when ipv6) at port, from the local address from (IPv4, or
    // IPv6 when ipv6) when given, as another host would; isConnected() tells whether it worked.
    TestClient(uint16_t port, bool ipv6 = false, const char* from = nullptr);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool isConnected() const { return socket_ >= 0; }
    void sendRaw(const Bytes& bytes);
    void sendMessages(const std::vector<Bytes>& messages, bool compressed = false)
    {
        sendRaw(frame(messages, compressed));
    }
    // The next message body, or nothing when none arrives in time or the server closed.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // True once the server has closed the connection (reads end of stream within the time).
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    void close();
    // From now on the client reads at most this many bytes a second, through a small receive
    // buffer, as over a slow link.
    void throttle(uint32_t bytesPerSecond);
    // Header flags of the frames received so far (0 plain, 1 compressed), in order.
    const std::vector<uint8_t>& frameFlags() const { return frameFlags_; }
    // The size of each received frame's messages (after inflating), in order.
    const std::vector<size_t>& frameSizes() const { return frameSizes_; }

private:
    bool readMore(std::chrono::steady_clock::time_point deadline);
    bool decodeFrame();

    int socket_ = -1;
    bool peerClosed_ = false;
    uint32_t readRate_ = 0; // bytes a second; 0: as fast as they come
    std::chrono::steady_clock::time_point throttledSince_;
    uint64_t readSinceThrottle_ = 0;
    Bytes raw_;
    Bytes messages_;
    std::vector<uint8_t> frameFlags_;
    std::vector<size_t> frameSizes_;
};

} // namespace Brivell::Testing
