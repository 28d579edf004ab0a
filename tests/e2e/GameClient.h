// What end-to-end tests say to the server: the version exchange, logins, file requests, and the
// configuration they start it with.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/ByteBuffer.h"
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

} // namespace Brivell::Testing
