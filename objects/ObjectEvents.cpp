/*
 * Turns the keys of a class table into the mask of events an object runs, and calls class
 * functions. The mask walks the keys with an iterator kept on the main context's stack, passing
 * each string key to the name lookup, so other keys and unknown names add nothing. A call reads
 * the function on the main context, then pushes the function, self and the arguments onto a pooled
 * thread that the engine runs.
 */
#include "objects/ObjectEvents.h"

#include "engine/MorvaEngine.h"

namespace Brivell {

uint32_t objectEventBit(std::string_view function)
{
    for (const ObjectEvent& event : ObjectEvents) {
        if (event.function == function)
            return event.bit;
    }
    return 0;
}

uint32_t objectEventMask(sgs_Context* C, sgs_Variable table)
{
    if (table.type != SGS_VT_OBJECT)
        return 0;
    uint32_t mask = 0;
    if (!sgs_PushIterator(C, table)) {
        sgs_Pop(C, 1);
        return 0;
    }
    // The iterator stays on top of the stack until the pop after the loop, and each key fetched is
    // released whatever its type.
    const sgs_Variable iterator = sgs_StackItem(C, -1);
    while (sgs_IterAdvance(C, iterator) > 0) {
        sgs_Variable key;
        sgs_IterGetData(C, iterator, &key, nullptr);
        if (key.type == SGS_VT_STRING)
            mask |= objectEventBit(
                std::string_view(sgs_GetStringPtrP(&key), size_t(sgs_GetStringSizeP(&key))));
        sgs_Release(C, &key);
    }
    sgs_Pop(C, 1);
    return mask;
}

bool callClassFunction(MorvaEngine& engine, sgs_Variable table, std::string_view function, sgs_Variable self,
    std::span<const sgs_Variable> args, uint8_t clientSide)
{
    if (table.type != SGS_VT_OBJECT)
        return false;
    sgs_Context* const C = engine.getScriptEngine();
    sgs_Variable key;
    sgs_InitStringBuf(C, &key, function.data(), sgs_SizeVal(function.size()));
    sgs_Variable value;
    // A property read: a missing key gives null without a script error.
    const bool found = sgs_GetIndex(C, table, key, &value, 1);
    sgs_Release(C, &key);
    if (!found || value.type != SGS_VT_FUNC) {
        sgs_Release(C, &value);
        return false;
    }
    ScriptThread* thread = engine.acquireScriptThread();
    sgs_PushVariable(thread->context, value);
    sgs_PushVariable(thread->context, self);
    for (const sgs_Variable& arg : args)
        sgs_PushVariable(thread->context, arg);
    sgs_Release(C, &value);
    // The count leaves out the function and self, which were pushed before the arguments.
    engine.callScriptMethod(self, clientSide, thread, int32_t(args.size()));
    return true;
}

bool hasClassFunction(sgs_Context* C, sgs_Variable table, sgs_Variable name)
{
    if (table.type != SGS_VT_OBJECT)
        return false;
    sgs_Variable value;
    const bool found = sgs_GetIndex(C, table, name, &value, 1);
    const bool isFunction = found && value.type == SGS_VT_FUNC;
    sgs_Release(C, &value);
    return isFunction;
}

std::optional<ScriptTimer> scriptTimer(std::string_view timerName)
{
    // "$sfoo" gives the server side and "foo", while "$c" is too short and "_clienttimeout" lacks
    // the "$", so both give none.
    if (timerName.size() < 3 || timerName[0] != '$')
        return std::nullopt;
    return ScriptTimer {timerName[1] == 'c', timerName.substr(2)};
}

} // namespace Brivell
