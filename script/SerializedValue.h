// One script value as the bytes of the engine's serializer, the form in which table entries and
// trigger arguments travel. The serializer pushes its result, except inside a serialization that
// is already running on the context (a script called from a serialize callback): there it writes
// the value into that one and pushes nothing. So the stack size, not the top item, says whether a
// result came, and the caller never pops an item it did not push.
#pragma once

#include <optional>
#include <string>

#include "sgs/sgscript.h"

namespace Brivell {

// The value's bytes; none when the serializer gives no string. The stack is left as it was.
[[nodiscard]] std::optional<std::string> serializeScriptValue(sgs_Context* C, sgs_Variable value);

} // namespace Brivell
