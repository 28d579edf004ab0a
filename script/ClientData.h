// Script values from bytes a client sent, read by the data-only unserializer.
#pragma once

#include <string_view>

#include "sgs/sgscript.h"

namespace Brivell {

// Pushes the value the bytes hold, or null when they hold none; true when they held one. An array,
// dict or map of more than 4,096 entries is refused like bad data. Bad data prints nothing: a
// client could otherwise put a console line on every value it sends.
bool pushClientData(sgs_Context* C, std::string_view bytes, int mode);

} // namespace Brivell
