#include "server/ServerMessages.h"

#include "core/MessageTypes.h"

namespace Brivell {

ByteBuffer helloMessage(std::string_view serverName, uint32_t clientScriptCrc)
{
    ByteBuffer msg(SERVER_PACKET_HELLO);
    msg.writeString(serverName, 1);
    msg.writeU32BE(clientScriptCrc);
    return msg;
}

ByteBuffer clientScriptMessage(const ByteBuffer& compiledClientScript)
{
    ByteBuffer msg(SERVER_PACKET_CLIENT_SCRIPT);
    msg.appendBuffer(compiledClientScript);
    return msg;
}

ByteBuffer errorMessage(std::string_view text)
{
    ByteBuffer msg(SERVER_PACKET_ERROR);
    msg.append(text.data(), uint32_t(text.size()));
    return msg;
}

} // namespace Brivell
