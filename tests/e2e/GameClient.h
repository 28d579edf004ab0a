// What end-to-end tests say to the server: the version exchange, logins, file requests, and the
// configuration they start it with.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteBuffer.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestClient.h"

namespace Brivell::Testing {

inline const std::filesystem::path SampleWorld = BRIVELL_SOURCE_DIR "/sample";

// A loopback source address for the i-th of many clients, as many hosts would connect: each
// address is shared by at most as many clients as one address may have waiting (8).
inline std::string hostAddress(int i) { return "127.0.3." + std::to_string(1 + i / 8); }

// serverConfig.json holding the given JSON members (without the braces).
inline void writeConfig(const std::filesystem::path& dir, const std::string& members)
{
    std::ofstream(dir / "serverConfig.json", std::ios::trunc) << "{" << members << "}";
}

inline Bytes login(std::string_view account, std::string_view token, std::string_view nickname)
{
    ByteBuffer m(uint8_t(0));
    m.writeString(account, 2);
    m.writeString(token, 2);
    m.writeString(nickname, 2);
    return Bytes(m.data(), m.data() + m.size());
}

inline Bytes fileRequest(const std::string& name)
{
    ByteBuffer m(uint8_t(0));
    m.writeString(name, 1);
    return Bytes(m.data(), m.data() + m.size());
}

// Completes the version exchange; returns the greeting.
inline std::optional<Bytes> greet(TestClient& client)
{
    client.sendMessages({bytesOf("MORVA00003")});
    return client.receive();
}

inline uint8_t typeOf(const Bytes& message) { return message.empty() ? 0xFF : message[0]; }

inline uint32_t u24At(const Bytes& message, size_t at)
{
    return message[at] | message[at + 1] << 8 | message[at + 2] << 16;
}

inline std::vector<uint8_t> typesOf(const std::vector<Bytes>& messages)
{
    std::vector<uint8_t> types;
    for (const Bytes& m : messages)
        types.push_back(typeOf(m));
    return types;
}

inline std::vector<Bytes> ofType(const std::vector<Bytes>& messages, uint8_t type)
{
    std::vector<Bytes> found;
    for (const Bytes& m : messages)
        if (typeOf(m) == type)
            found.push_back(m);
    return found;
}

inline bool containsBytes(const Bytes& message, const Bytes& part)
{
    return std::search(message.begin(), message.end(), part.begin(), part.end()) != message.end();
}

inline bool containsText(const Bytes& message, std::string_view text)
{
    return std::search(message.begin(), message.end(), text.begin(), text.end()) != message.end();
}

// Where the first message of the type holding the text stands among all; -1 when none does.
inline long findMessage(const std::vector<Bytes>& messages, uint8_t type, std::string_view text)
{
    for (size_t i = 0; i < messages.size(); ++i)
        if (typeOf(messages[i]) == type && containsText(messages[i], text))
            return long(i);
    return -1;
}

// The messages up to and including the first of the type; none when it does not come in time.
inline std::optional<std::vector<Bytes>> receiveUntil(
    TestClient& client, uint8_t type, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    std::vector<Bytes> messages;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto m = client.receive(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now()))) {
        messages.push_back(std::move(*m));
        if (typeOf(messages.back()) == type)
            return messages;
    }
    return std::nullopt;
}

// Everything that arrives until the client has been quiet for the time given.
inline std::vector<Bytes> receiveQuiet(
    TestClient& client, std::chrono::milliseconds quiet = std::chrono::milliseconds(300))
{
    std::vector<Bytes> messages;
    while (auto m = client.receive(quiet))
        messages.push_back(std::move(*m));
    return messages;
}

// A client that has logged in and joined: its connection, what it received up to its join data
// (SERVER_PACKET_JOIN last), and its network id and UDP key from that message.
struct JoinedClient {
    std::unique_ptr<TestClient> client;
    std::vector<Bytes> joinMessages;
    uint32_t netId = 0;
    uint32_t udpKey = 0;
};

// What a joined client received: its join messages, then everything until it has been quiet for
// the time given.
inline std::vector<Bytes> receivedSinceLogin(
    JoinedClient& joined, std::chrono::milliseconds quiet = std::chrono::milliseconds(300))
{
    std::vector<Bytes> messages = joined.joinMessages;
    for (Bytes& m : receiveQuiet(*joined.client, quiet))
        messages.push_back(std::move(m));
    return messages;
}

// A sign of life for a joined client with nothing else to say, which the server would drop after
// 20 s of silence: a cache check, which changes nothing and is not answered.
inline void keepAlive(TestClient& client) { client.sendMessages({{2, 0, 0, 0, 0}}); }

constexpr uint8_t JoinMessageType = 21;

// Greets, logs in with the token the stand-in account service accepts ("secret") and reads up
// to the join data; none when the join does not come. from is the client's loopback source.
inline std::optional<JoinedClient> joinGame(
    std::string_view account, std::string_view nickname, const char* from = nullptr)
{
    JoinedClient joined {std::make_unique<TestClient>(GamePort, false, from), {}, 0, 0};
    if (!greet(*joined.client))
        return std::nullopt;
    joined.client->sendMessages({login(account, "secret", nickname)});
    auto messages = receiveUntil(*joined.client, JoinMessageType);
    if (!messages)
        return std::nullopt;
    joined.joinMessages = std::move(*messages);
    joined.netId = u24At(joined.joinMessages.back(), 1);
    joined.udpKey = u24At(joined.joinMessages.back(), 4);
    return joined;
}

// The server on a copy of fixtureDir that asks service about logins; prepare may adjust the copy,
// and the server runs behind the command words of launcher, when given.
inline std::unique_ptr<ServerProcess> startWithAccounts(const FakeAccountService& service,
    const std::filesystem::path& fixtureDir = SampleWorld,
    const std::function<void(const std::filesystem::path&)>& prepare = {},
    const std::vector<std::string>& launcher = {})
{
    return ServerProcess::startInTempDir(
        fixtureDir,
        [&](const std::filesystem::path& dir) {
            writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
            if (prepare)
                prepare(dir);
        },
        launcher);
}

constexpr uint8_t PropertyForceCounter = 55;

// A move report: x, y, hspeed 1.0 (100 hundredths), vspeed 0, facing right. The server takes it
// only with the player's current force counter.
inline Bytes moveReport(uint8_t counter, uint32_t x, uint32_t y)
{
    Bytes out {4, counter};
    putU24(out, x);
    putU24(out, y);
    out.insert(out.end(), {100, 0, 0, 0, 3});
    return out;
}

// A push of nothing at (x, y), facing right. The server raises the force counter for it and the
// client learns the new value from its own property message (55).
inline std::optional<uint8_t> pushAndLearnCounter(TestClient& client, uint32_t netId, uint32_t x, uint32_t y)
{
    Bytes push {14, 0};
    putU24(push, 0);
    push.push_back(3);
    putU24(push, x);
    putU24(push, y);
    client.sendMessages({push});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        auto m = client.receive(std::chrono::milliseconds(500));
        if (m && m->size() >= 6 && m->at(0) == 7 && u24At(*m, 1) == netId)
            for (size_t i = 4; i + 1 < m->size(); ++i)
                if (m->at(i) == PropertyForceCounter)
                    return m->at(i + 1);
    }
    return std::nullopt;
}

} // namespace Brivell::Testing
