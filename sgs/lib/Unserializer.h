// The full readers of serialized modes 1 and 2, for bytes this process wrote itself: they call
// global constructor functions, map symbol names and load bytecode.
#pragma once

#include "sgs/sgscript.h"

#include <string_view>

namespace Brivell::sgs {

// Pushes the value (true) or null (false) after the reader's warning.
[[nodiscard]] bool unserializeTrusted(sgs_Context* C, std::string_view bytes, int mode);

} // namespace Brivell::sgs
