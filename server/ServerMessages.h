// One writer per outgoing message of the server's own protocol steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ByteBuffer.h"
#include "sgs/sgscript.h"

namespace Brivell {

ByteBuffer helloMessage(std::string_view serverName, uint32_t clientScriptCrc);
ByteBuffer clientScriptMessage(const ByteBuffer& compiledClientScript);
ByteBuffer errorMessage(std::string_view text);
// An entry of the shared table `server`: the key up to its first zero byte, then the serialised
// value. None when the key is no text or the value cannot be serialised.
[[nodiscard]] std::optional<ByteBuffer> serverTableMessage(
    sgs_Context* C, sgs_Variable key, sgs_Variable value);

} // namespace Brivell
