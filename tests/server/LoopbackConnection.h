// A server-side NetConnection joined over loopback to a TestClient, for connection-level tests.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <thread>

#include "server/NetConnection.h"
#include "tests/support/TestClient.h"

namespace Brivell::Testing {

// Each test gets a fresh listener on a free port and a TestClient connected to it. The accepted
// socket is wrapped as a NetConnection and made non-blocking, so receive() returns instead of
// waiting when nothing has arrived.
class LoopbackConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener = createTcpSocket();
        ASSERT_TRUE(bindAndListen(listener, 0));
        client = std::make_unique<TestClient>(localPort(listener));
        ASSERT_TRUE(client->isConnected());
        const SocketHandle accepted = accept(listener, nullptr, nullptr);
        ASSERT_NE(accepted, InvalidSocket);
        ASSERT_TRUE(setNonBlocking(accepted));
        connection = std::make_unique<NetConnection>(accepted);
    }
    // Only the listener needs closing here; the client and the connection are released by their
    // unique_ptrs.
    void TearDown() override { closeSocket(listener); }

    // Receives until a message is whole, the connection closes or about a second has passed.
    std::optional<ByteBuffer> nextMessage()
    {
        // It reads before receiving, so a message already buffered returns at once; 200 tries with
        // 5 ms pauses give the one second mentioned above.
        for (int i = 0; i < 200 && !connection->isClosed(); ++i) {
            ByteBuffer message;
            if (connection->readPacket(message))
                return message;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            connection->receive();
        }
        return std::nullopt;
    }

    std::optional<Bytes> nextBytes()
    {
        const auto message = nextMessage();
        // The message's bytes are copied into a Bytes so tests can compare them with built bodies.
        return message ? std::optional(Bytes(message->data(), message->data() + message->size()))
                       : std::nullopt;
    }

    SocketHandle listener = InvalidSocket;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<NetConnection> connection;
};

} // namespace Brivell::Testing
