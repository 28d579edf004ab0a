// The exchange before login: the client's version text, the greeting, the compiled client script
// on request, and the login message that starts a token check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ByteBuffer.h"
#include "server/NetConnection.h"

namespace Brivell {

constexpr std::string_view ClientVersion = "MORVA00003";

struct LoginRequest {
    std::string accountName;
    std::string token; // a credential: never printed
    std::string nickname;
};

struct PreLoginGreeting {
    std::string_view serverName;
    uint32_t clientScriptCrc = 0;
    const ByteBuffer& compiledClientScript;
};

enum class PreLoginStep {
    Stay, // the connection keeps waiting
    Closed, // the connection was closed; its owner frees it
    LoginReceived, // a login with an acceptable account name arrived
};

struct PreLoginResult {
    PreLoginStep step = PreLoginStep::Stay;
    std::optional<LoginRequest> login;
};

// Refuses names that could leave the accounts folder or change what the account path names:
// empty, "/", "\\", ":", "..", "@", and control bytes.
[[nodiscard]] bool isAcceptableAccountName(std::string_view name);

// Handles one message of a waiting connection, queuing replies on it.
[[nodiscard]] PreLoginResult handlePreLoginMessage(
    NetConnection& connection, ByteBuffer& message, const PreLoginGreeting& greeting);

} // namespace Brivell
