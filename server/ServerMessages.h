// One writer per outgoing message of the server's own protocol steps.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ByteBuffer.h"

namespace Brivell {

ByteBuffer helloMessage(std::string_view serverName, uint32_t clientScriptCrc);
ByteBuffer clientScriptMessage(const ByteBuffer& compiledClientScript);
ByteBuffer errorMessage(std::string_view text);

} // namespace Brivell
