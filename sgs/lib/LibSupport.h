// Small helpers shared by the script libraries, on top of the public API only.
#pragma once

#include "sgs/StringLimits.h"
#include "sgs/sgscript.h"

#include <string>
#include <string_view>

namespace Brivell::sgs {

// The type name argument warnings use: the "name in messages" of a type, an object's
// interface name.
[[nodiscard]] const char* messageTypeName(sgs_Variable v);

[[nodiscard]] inline std::string_view stringView(sgs_Variable v)
{
    return {sgs_GetStringPtrP(&v), size_t(sgs_GetStringSizeP(&v))};
}

// An empty view may carry a null pointer; the engine is always given a valid one.
inline void pushString(sgs_Context* C, std::string_view s)
{
    sgs_PushStringBuf(C, s.empty() ? "" : s.data(), sgs_SizeVal(s.size()));
}

// The string form of any value (as tostring gives it), without touching the original.
[[nodiscard]] std::string stringForm(sgs_Context* C, sgs_Variable v);

} // namespace Brivell::sgs
