/*
 * Serialises one value and judges the outcome by the stack size before and after the serializer
 * call.
 */
#include "script/SerializedValue.h"

namespace Brivell {

std::optional<std::string> serializeScriptValue(sgs_Context* C, sgs_Variable value)
{
    const sgs_StkIdx before = sgs_StackSize(C);
    sgs_SerializeExt(C, value, 0);
    // A non-string result is popped by the resize too; only a string is copied out first.
    if (sgs_StackSize(C) <= before)
        return std::nullopt;
    std::optional<std::string> bytes;
    if (sgs_ItemType(C, -1) == SGS_VT_STRING)
        bytes.emplace(sgs_GetStringPtr(C, -1), size_t(sgs_GetStringSize(C, -1)));
    sgs_SetStackSize(C, before);
    return bytes;
}

} // namespace Brivell
