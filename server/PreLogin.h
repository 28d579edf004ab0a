// The exchange before login: the client's version text, the greeting, the compiled client script
// on request, and the login message that starts a token check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/ByteBuffer.h"
#include "server/NetConnection.h"

namespace Brivell {

constexpr std::string_view ClientVersion = "MORVA00003";
// A client has no use for the client script a third time; further requests are not answered.
constexpr uint32_t MaxClientScriptReplies = 2;
// The account file's name ("<name>.json") must fit in one file-name component of 255 bytes.
constexpr size_t MaxAccountNameBytes = 255 - 5;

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

// What one waiting connection has been given so far.
struct PreLoginProgress {
    uint32_t clientScriptReplies = 0;
};

struct PreLoginResult {
    PreLoginStep step = PreLoginStep::Stay;
    std::optional<LoginRequest> login;
};

// Refuses names that could leave the accounts folder or change what the account path names:
// empty, "/", "\\", ":", "..", "@", control bytes, and names too long for an account file.
[[nodiscard]] bool isAcceptableAccountName(std::string_view name);

// Handles one message of a waiting connection, queuing replies on it.
[[nodiscard]] PreLoginResult handlePreLoginMessage(NetConnection& connection, ByteBuffer& message,
    const PreLoginGreeting& greeting, PreLoginProgress& progress);

} // namespace Brivell
