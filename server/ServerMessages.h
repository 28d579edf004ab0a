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
// One entry of the shared table `server`: none when the key is not text or the value has no
// serialised form.
std::optional<ByteBuffer> serverTableMessage(sgs_Context* context, sgs_Variable key, sgs_Variable value);

} // namespace Brivell
