/*
 * Builds the messages of the server's own protocol steps: each ByteBuffer starts with its type,
 * the fields follow in a fixed order, and the caller sends the result.
 */
#include "server/ServerMessages.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/MessageTypes.h"
#include "script/SerializedValue.h"

namespace Brivell {

ByteBuffer helloMessage(std::string_view serverName, uint32_t clientScriptCrc)
{
    ByteBuffer msg(SERVER_PACKET_HELLO);
    msg.writeString(serverName, 1);
    // The checksum is written big-endian after the name.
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
    // The text has no length before it and runs to the end of the message.
    msg.append(text.data(), uint32_t(text.size()));
    return msg;
}

std::optional<ByteBuffer> serverTableMessage(sgs_Context* C, sgs_Variable key, sgs_Variable value)
{
    if (key.type != SGS_VT_STRING)
        return std::nullopt;
    const char* text = sgs_GetStringPtrP(&key);
    const size_t size = size_t(sgs_GetStringSizeP(&key));
    // Example: a key "ab\0c" of size 4 is written as "ab"; a key without a zero byte is written
    // whole.
    const void* zero = std::memchr(text, 0, size);
    ByteBuffer message(SERVER_PACKET_SERVER_TABLE);
    message.writeString(
        std::string_view(text, zero ? size_t(static_cast<const char*>(zero) - text) : size), 1);
    const std::optional<std::string> bytes = serializeScriptValue(C, value);
    // A value that cannot be serialised gives no message at all, though its key has already been
    // written.
    if (!bytes)
        return std::nullopt;
    message.append(bytes->data(), uint32_t(bytes->size()));
    return message;
}

} // namespace Brivell
