/*
 * Tests the framed byte stream a NetConnection reads and writes over a loopback socket pair from
 * the LoopbackConnectionTest fixture, plus the queued datagrams it sends over UDP. Each frame on
 * the wire is a u24 length, a flag byte and a payload; flag 0 carries messages as they are and
 * flag 1 carries compressed ones. Each message inside is a u24 length and a body whose first byte
 * is its type. The tests check splitting across frames, the input and output limits, the stall
 * timer that closes a client which stops reading, end of stream, and the bounded datagram queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/server/LoopbackConnection.h"

using namespace Brivell;
using namespace Brivell::Testing;

namespace {

using NetConnectionTest = LoopbackConnectionTest;

// Builds a message of exactly size bytes: the type byte, then 'x' filler. Size counts the type
// byte, so it must be at least 1.
Bytes messageOfSize(uint8_t type, size_t size)
{
    Bytes m(size, 'x');
    m[0] = type;
    return m;
}

} // namespace

TEST_F(NetConnectionTest, DecodesPlainAndCompressedFramesAndMessagesAcrossFrames)
{
    // Two messages share one plain frame, and the 5000-byte one is sent in a compressed frame.
    client->sendMessages({bytesOf("\x05hello"), bytesOf("\x06")});
    client->sendMessages({messageOfSize(7, 5000)}, true);
    // One message whose length prefix and body are cut over two frames.
    Bytes stream;
    putU24(stream, 4);
    stream.insert(stream.end(), {9, 'a', 'b', 'c'});
    // Frame of payload length 2 and flag 0, holding only the first two of the message's three
    // prefix bytes.
    Bytes first {2, 0, 0, 0, stream[0], stream[1]};
    client->sendRaw(first);
    Bytes second;
    // The second frame carries the rest of the stream: the last prefix byte and the four body
    // bytes.
    putU24(second, uint32_t(stream.size() - 2));
    second.push_back(0);
    second.insert(second.end(), stream.begin() + 2, stream.end());

    EXPECT_EQ(nextBytes(), bytesOf("\x05hello"));
    EXPECT_EQ(nextBytes(), bytesOf("\x06"));
    EXPECT_EQ(nextBytes(), messageOfSize(7, 5000));
    ByteBuffer none;
    // Only the first piece has arrived, so after a receive there is still no whole message to
    // read.
    connection->receive();
    EXPECT_FALSE(connection->readPacket(none));
    client->sendRaw(second);
    EXPECT_EQ(nextBytes(), (Bytes {9, 'a', 'b', 'c'}));
    EXPECT_FALSE(connection->isClosed());
}

TEST_F(NetConnectionTest, UnknownFrameFlagStopsDecoding)
{
    // The flag byte 7 is neither 0 nor 1, so nothing after it is decoded, not even the valid
    // message sent next.
    client->sendRaw({1, 0, 0, 7, 0xAA});
    client->sendMessages({bytesOf("\x05")});
    EXPECT_EQ(nextBytes(), std::nullopt);
}

TEST_F(NetConnectionTest, CompressedFrameThatDoesNotInflateAddsNoInventedBytes)
{
    Bytes bogus {4, 0, 0, 1};
    // The inflated size sits between the header and the payload; the four payload bytes cannot
    // inflate to it.
    putU24(bogus, 100); // promises 100 raw bytes
    bogus.insert(bogus.end(), {0x78, 0x9C, 0xFF, 0xFF});
    client->sendRaw(bogus);
    client->sendMessages({bytesOf("\x05ok")});
    // The frame that fails to inflate yields no message, and the next frame decodes normally.
    EXPECT_EQ(nextBytes(), bytesOf("\x05ok"));
}

TEST_F(NetConnectionTest, EverythingQueuedBetweenFlushesTravelsInOneFrameCompressedFrom2000Bytes)
{
    struct Case {
        size_t total;
        uint8_t flag;
    };
    // Compression starts at 2000 queued bytes: 1999 is sent plain (flag 0) and 2000 compressed
    // (flag 1).
    for (const Case c : {Case {1999, 0}, Case {2000, 1}}) {
        SCOPED_TRACE(c.total);
        // Three messages whose bodies and u24 prefixes add up to the total.
        const size_t third = c.total - 2 * (3 + 100) - 3;
        const Bytes messages[] = {messageOfSize(1, 100), messageOfSize(2, 100), messageOfSize(3, third)};
        for (const Bytes& m : messages)
            connection->queuePacket(ByteBuffer(m.data(), uint32_t(m.size())));
        connection->flush();
        for (const Bytes& m : messages)
            EXPECT_EQ(client->receive(), m);
        EXPECT_EQ(client->frameFlags().back(), c.flag);
    }
    // One frame per flush: all three messages of each case travelled together.
    EXPECT_EQ(client->frameFlags().size(), 2u);
}

TEST_F(NetConnectionTest, DatagramsWaitForAUdpSocket)
{
    const int udpClient = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binds to an ephemeral loopback port; getsockname then reads which port was given.
    ASSERT_EQ(bind(udpClient, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    getsockname(udpClient, reinterpret_cast<sockaddr*>(&local), &length);
    connection->setUdpPort(ntohs(local.sin_port));

    const uint8_t first[] = {22};
    const uint8_t second[] = {6, 1, 2};
    connection->queueDatagram(ByteBuffer(first, 1));
    connection->queueDatagram(ByteBuffer(second, 3));
    // A flush with no UDP socket sends nothing, so both datagrams stay queued.
    connection->flush();
    EXPECT_EQ(connection->queuedDatagrams(), 2u);

    const SocketHandle udp = createUdpSocket();
    ASSERT_TRUE(bindUdpSocket(udp, 0));
    // With a socket, the queue is sent in order and emptied.
    connection->flush(udp);
    EXPECT_EQ(connection->queuedDatagrams(), 0u);
    uint8_t got[16];
    EXPECT_EQ(recv(udpClient, got, sizeof got, 0), 1);
    EXPECT_EQ(got[0], 22);
    EXPECT_EQ(recv(udpClient, got, sizeof got, 0), 3);
    EXPECT_EQ(got[0], 6);
    closeSocket(udp);
    ::close(udpClient);
}

TEST_F(NetConnectionTest, EndOfStreamClosesAndCloseSendsWhatWasQueued)
{
    const uint8_t error[] = {44, 'b', 'y', 'e'};
    connection->queuePacket(ByteBuffer(error, sizeof error));
    connection->close();
    // The queued packet is still delivered before the socket closes.
    connection->close(); // closing twice does nothing more
    EXPECT_EQ(client->receive(), (Bytes {44, 'b', 'y', 'e'}));
    EXPECT_TRUE(client->waitClosed());

    // A fresh socket pair for the second half, where the client closes first.
    TearDown();
    SetUp();
    client->close();
    // Polls up to 100 times, 5 ms apart, until a receive sees end of stream.
    for (int i = 0; i < 100 && !connection->isClosed(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connection->receive();
    }
    EXPECT_TRUE(connection->isClosed());
}

TEST_F(NetConnectionTest, InputBeyondTheLimitCloses)
{
    constexpr uint32_t Limit = 65536;
    Bytes inflating = frame({messageOfSize(1, 200000)}, true); // small on the wire, big inflated
    Bytes longMessage; // one message of 100000 bytes arriving in small frames
    Bytes stream;
    putU24(stream, 100000);
    // The prefix announces 100000 bytes, but only 70000 bytes are sent, as 70 plain frames of
    // 1000. That is already past the 65536 limit before the message could be whole.
    stream.resize(70 * 1000, 'x');
    for (size_t at = 0; at < stream.size(); at += 1000) {
        putU24(longMessage, 1000);
        longMessage.push_back(0);
        longMessage.insert(longMessage.end(), stream.begin() + long(at), stream.begin() + long(at) + 1000);
    }
    const std::pair<const char*, Bytes> cases[] = {
        {"a frame announcing more than the limit", {0xA0, 0x86, 0x01, 0, 'x', 'y'}},
        {"a compressed frame inflating beyond the limit", inflating},
        {"a message longer than the limit", longMessage},
        {"a compressed frame promising more than the limit", {2, 0, 0, 1, 0xFF, 0xFF, 0x0F, 0x78, 0x9C}},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TearDown();
        SetUp();
        // Only the input limit is set; the other two fields are 0 and false.
        connection->setLimits({Limit, 0, false});
        client->sendRaw(bytes);
        // No message is delivered in any case, and the connection is closed on both sides.
        EXPECT_EQ(nextMessage(), std::nullopt);
        EXPECT_TRUE(connection->isClosed());
        EXPECT_TRUE(client->waitClosed(std::chrono::milliseconds(1000)));
    }
}

TEST_F(NetConnectionTest, WhenOnlyMessagesCountTrickledBytesAreNoSignOfLife)
{
    connection->setLimits({65536, 0, true});
    const int64_t start = connection->lastActivity();
    // Activity is kept in whole seconds, so any later update must give a larger value than start.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // activity is kept in seconds
    const Bytes message = frame({bytesOf("\x05hello")});
    // Five bytes are not a whole frame, so no message is delivered and activity does not move.
    client->sendRaw(Bytes(message.begin(), message.begin() + 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    connection->receive();
    ByteBuffer none;
    EXPECT_FALSE(connection->readPacket(none));
    EXPECT_EQ(connection->lastActivity(), start);
    client->sendRaw(Bytes(message.begin() + 5, message.end()));
    EXPECT_EQ(nextBytes(), bytesOf("\x05hello"));
    // The completed message counts as a sign of life.
    EXPECT_GT(connection->lastActivity(), start);
}

TEST_F(NetConnectionTest, OutputTheClientNeverTakesIsBoundedAndAGoneClientEndsTheConnection)
{
    // Bytes that do not compress, so that what is queued is what waits.
    Bytes noise(262144);
    uint32_t seed = 12345;
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    const ByteBuffer message(noise.data(), uint32_t(noise.size()));

    // 1 MiB output limit against 256 KiB messages the client never reads: the queue soon passes it
    // and the connection closes.
    connection->setLimits({65536, 1 << 20, false});
    for (int i = 0; i < 200 && !connection->isClosed(); ++i) {
        connection->queuePacket(message);
        connection->flush();
    }
    EXPECT_TRUE(connection->isClosed());

    TearDown();
    SetUp();
    // With the peer gone, flushing fails and ends the connection even though the limit is not
    // reached.
    client->close();
    for (int i = 0; i < 100 && !connection->isClosed(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connection->queuePacket(message);
        connection->flush();
    }
    EXPECT_TRUE(connection->isClosed());
}

// Messages of 256 KiB that do not compress.
static std::vector<ByteBuffer> noiseBurst(size_t count)
{
    Bytes noise(262144);
    uint32_t seed = 99;
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    return std::vector<ByteBuffer>(count, ByteBuffer(noise.data(), uint32_t(noise.size())));
}

TEST_F(NetConnectionTest, AClientThatReadsSurvivesABurstAndOneThatStopsReadingIsClosed)
{
    using std::chrono::steady_clock;
    // Bounds against a hang only: every wait below ends on its condition, however loaded the machine.
    constexpr auto HangBound = std::chrono::seconds(300);
    // The burst below is 4 MiB, within 64 MiB, so only the stall timer of 2 seconds can close the
    // connection.
    connection->setLimits({.maxInput = 65536, .maxOutput = 64 << 20, .stallSeconds = 2});
    std::atomic<size_t> received = 0;
    std::atomic<bool> sending = true;
    // A loaded machine (sanitizers, parallel tests) may take long to deflate and inflate the burst:
    // the reader reads for as long as the sender keeps trying.
    std::thread reader([&] {
        // Keeps reading until all 16 messages arrive or the sender gives up, so the join below
        // cannot hang.
        while (received < 16 && sending)
            if (client->receive(std::chrono::milliseconds(500)))
                ++received;
    });
    for (const ByteBuffer& message : noiseBurst(16))
        connection->queuePacket(message);
    for (const auto bound = steady_clock::now() + HangBound;
         received < 16 && !connection->isClosed() && steady_clock::now() < bound;) {
        connection->flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sending = false;
    reader.join();
    EXPECT_EQ(received, 16u);
    EXPECT_FALSE(connection->isClosed());

    // 16 MiB to a client that reads nothing any more: its socket stops taking output.
    testing::internal::CaptureStdout();
    // 64 × 256 KiB = 16 MiB, more than the socket buffers take once nobody reads.
    for (const ByteBuffer& message : noiseBurst(64))
        connection->queuePacket(message);
    const auto start = steady_clock::now();
    while (!connection->isClosed() && steady_clock::now() - start < HangBound) {
        connection->flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(connection->isClosed());
    // Closing waits for the stall time of 2 seconds; it does not happen on the first flush that
    // cannot send.
    EXPECT_GE(steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(), "A client has not read what it was sent for too long\n");
}

// The thread that flushes may come back late (a long tick); by then a reading client has emptied
// its socket, which takes more at once: that client is no reader that stopped.
TEST_F(NetConnectionTest, AFlushThatComesLateSendsBeforeItJudgesTheClient)
{
    using std::chrono::steady_clock;
    connection->setLimits({.maxInput = 65536, .maxOutput = 64 << 20, .stallSeconds = 1});
    for (const ByteBuffer& message : noiseBurst(64))
        connection->queuePacket(message);
    connection->flush();
    const auto flushed = steady_clock::now();
    // The 16 MiB burst does not fit in the sockets, so output is left waiting.
    ASSERT_GT(connection->pendingOutput(), 0u); // more than the sockets hold
    // Reads from the socket and frees room, but gets no whole frame within 100 ms.
    EXPECT_EQ(client->receive(std::chrono::milliseconds(100)), std::nullopt); // reads, the frame is not whole
    // Waits past the 1-second stall time before flushing again.
    while (steady_clock::now() - flushed < std::chrono::milliseconds(1100))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // This flush sends first; the client has made room, so the send succeeds and the connection
    // stays open.
    connection->flush();
    EXPECT_FALSE(connection->isClosed());
}

TEST_F(NetConnectionTest, DatagramsAreBoundedAndOneThatCannotBeSentIsDropped)
{
    // 0 and values above 65535 are refused, so the port stays 0.
    for (const uint32_t port : {0u, 65536u, 0xFFFFFFu}) {
        connection->setUdpPort(port);
        EXPECT_EQ(connection->udpPort(), 0u) << port;
    }
    connection->setUdpPort(40000);
    const uint8_t reply[] = {22};
    // The 50 past MaxQueuedDatagrams are dropped at queue time.
    for (size_t i = 0; i < NetConnection::MaxQueuedDatagrams + 50; ++i)
        connection->queueDatagram(ByteBuffer(reply, 1));
    EXPECT_EQ(connection->queuedDatagrams(), NetConnection::MaxQueuedDatagrams);

    // An IPv4 socket cannot reach the connection's IPv6 peer: every send fails.
    const int wrongFamily = socket(AF_INET, SOCK_DGRAM, 0);
    testing::internal::CaptureStdout();
    // Each failing flush drops one datagram, so 10 flushes leave 10 fewer, yet only one error line
    // is printed.
    for (int i = 0; i < 10; ++i)
        connection->flush(wrongFamily);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(connection->queuedDatagrams(), NetConnection::MaxQueuedDatagrams - 10);
    EXPECT_EQ(output.rfind("UDP ERROR: ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
    ::close(wrongFamily);

    // A refused port also clears the queue.
    connection->setUdpPort(65536); // refused: nowhere to send what waits
    EXPECT_EQ(connection->queuedDatagrams(), 0u);
}
