#include "server/ServerMessages.h"

#include <cstring>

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

std::optional<ByteBuffer> serverTableMessage(sgs_Context* C, sgs_Variable key, sgs_Variable value)
{
    if (key.type != SGS_VT_STRING)
        return std::nullopt;
    const char* text = sgs_GetStringPtrP(&key);
    const size_t size = size_t(sgs_GetStringSizeP(&key));
    const void* zero = std::memchr(text, 0, size);
    ByteBuffer message(SERVER_PACKET_SERVER_TABLE);
    message.writeString(
        std::string_view(text, zero ? size_t(static_cast<const char*>(zero) - text) : size), 1);
    sgs_SerializeExt(C, value, 0);
    const bool serialised = sgs_ItemType(C, -1) == SGS_VT_STRING;
    if (serialised)
        message.append(sgs_GetStringPtr(C, -1), uint32_t(sgs_GetStringSize(C, -1)));
    sgs_Pop(C, 1);
    if (!serialised)
        return std::nullopt;
    return message;
}

} // namespace Brivell
