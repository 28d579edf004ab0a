// Game events: the hooks through which scripts take over parts of the game. One script function per
// event id; game code fires the event with its arguments and falls back to built-in behaviour when
// hasGameEvent says that no script takes it.
#include <utility>

#include "engine/MorvaEngine.h"

namespace Brivell {

bool MorvaEngine::fireGameEvent(uint32_t eventId, int32_t argc, const sgs_Variable* args)
{
    const auto it = gameEvents.find(int32_t(eventId));
    if (it == gameEvents.end() || it->second.get().type != SGS_VT_FUNC)
        return false;
    ScriptThread* thread = acquireScriptThread();
    sgs_PushVariable(thread->context, it->second.get());
    for (int32_t i = 0; i < argc; ++i)
        sgs_PushVariable(thread->context, args[i]);
    runScriptCall(thread, argc); // the handler's result is not reported
    return true;
}

bool MorvaEngine::hasGameEvent(uint32_t eventId) const { return gameEvents.contains(int32_t(eventId)); }

HeldScriptValue MorvaEngine::registerGameEvent(int32_t eventId, sgs_Variable function)
{
    HeldScriptValue& handler = gameEvents[eventId];
    HeldScriptValue previous = std::move(handler);
    handler = HeldScriptValue(scriptEngine, function);
    return previous;
}

} // namespace Brivell
