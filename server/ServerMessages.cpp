#include "server/ServerMessages.h"

#include <string_view>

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

// The key goes up to its first zero byte; the value to the end of the message.
std::optional<ByteBuffer> serverTableMessage(sgs_Context* context, sgs_Variable key, sgs_Variable value)
{
    if (key.type != SGS_VT_STRING)
        return std::nullopt;
    std::string_view name(sgs_GetStringPtrP(&key), size_t(sgs_GetStringSizeP(&key)));
    name = name.substr(0, name.find('\0'));
    sgs_SerializeExt(context, value, 0);
    std::optional<ByteBuffer> msg;
    if (sgs_ItemType(context, -1) == SGS_VT_STRING) {
        msg.emplace(SERVER_PACKET_SERVER_TABLE);
        msg->writeString(name, 1);
        msg->append(sgs_GetStringPtr(context, -1), uint32_t(sgs_GetStringSize(context, -1)));
    }
    sgs_Pop(context, 1);
    return msg;
}

} // namespace Brivell
