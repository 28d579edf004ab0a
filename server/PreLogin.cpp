/*
 * Handles a connection before login: its first message must be the client's version text, which is
 * answered with the greeting. After that, the waiting connection may ask for the compiled client
 * script, which is answered at most twice, or it may send its login. The account name is checked
 * before a login is handed back. Any other message, a wrong version or an unacceptable name closes
 * the connection.
 */
#include "server/PreLogin.h"

#include <algorithm>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/MessageTypes.h"
#include "server/ServerMessages.h"

namespace Brivell {

namespace {

PreLoginResult closeWith(NetConnection& connection, std::string_view error)
{
    // An empty error closes the connection without an error message, as happens for an unknown
    // message type.
    if (!error.empty())
        connection.queuePacket(errorMessage(error));
    connection.close();
    return {PreLoginStep::Closed, std::nullopt};
}

} // namespace

bool isAcceptableAccountName(std::string_view name)
{
    // "@" would make the account path a zip member; control bytes (NUL among them) cut or garble it.
    const bool hasControlByte = std::any_of(
        name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; });
    // For example, "a..b" and "x@y" are refused, and so is a name of 251 bytes, since the limit is
    // 255 - 5 = 250.
    return !name.empty() && name.size() <= MaxAccountNameBytes && !hasControlByte
        && name.find_first_of("/\\:@") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

PreLoginResult handlePreLoginMessage(NetConnection& connection, ByteBuffer& message,
    const PreLoginGreeting& greeting, PreLoginProgress& progress)
{
    if (connection.awaitingVersion()) {
        // The flag is cleared first, so that the next message on a connection that stays open is
        // read as a request.
        connection.setAwaitingVersion(false);
        char version[ClientVersion.size()] = {};
        // At most as many bytes as the expected version are read; a shorter text gives a smaller
        // length and so compares unequal.
        const uint32_t length = message.read(version, uint32_t(ClientVersion.size()));
        consoleLine(ConsoleSource(connection.consoleShare()), "VERSION: %s",
            printable(std::string_view(version, length)).c_str());
        if (std::string_view(version, length) != ClientVersion)
            return closeWith(connection, "Wrong client version");
        connection.queuePacket(helloMessage(greeting.serverName, greeting.clientScriptCrc));
        return {};
    }

    switch (message.readU8()) {
    case CLIENT_PACKET_GET_CLIENT_SCRIPT:
        // A third request is neither answered nor refused: the connection stays open.
        if (progress.clientScriptReplies < MaxClientScriptReplies) {
            ++progress.clientScriptReplies;
            connection.queuePacket(clientScriptMessage(greeting.compiledClientScript));
        }
        return {};
    case CLIENT_PACKET_LOGIN: {
        LoginRequest login;
        login.accountName = message.readString(2);
        login.token = message.readString(2);
        login.nickname = message.readString(2);
        // Names are shown cut to their start, so that a padded login cannot fill the console.
        if (!isAcceptableAccountName(login.accountName)) {
            consoleLine(ConsoleSource(connection.consoleShare()),
                "Login of %s refused: not an acceptable account name",
                printable(login.accountName, MaxShownNameBytes).c_str());
            return closeWith(connection, "Authentication error");
        }
        consoleLine(ConsoleSource(connection.consoleShare()), "Username: %s",
            printable(login.accountName, MaxShownNameBytes).c_str());
        consoleLine(ConsoleSource(connection.consoleShare()), "nickname: %s",
            printable(login.nickname, MaxShownNameBytes).c_str());
        // The login is handed back for the token check, and the connection is left as it is.
        return {PreLoginStep::LoginReceived, std::move(login)};
    }
    default: return closeWith(connection, "");
    }
}

} // namespace Brivell
