// Game events: the hooks through which scripts take over parts of the game. One script function per
// event id; game code fires the event with its arguments and falls back to built-in behaviour when
// hasGameEvent says that no script takes it.
#include "engine/MorvaEngine.h"

namespace Brivell {

bool MorvaEngine::fireGameEvent(uint32_t eventId, int32_t argc, const sgs_Variable* args)
{
    const auto it = gameEvents.find(int32_t(eventId));
    if (it == gameEvents.end() || it->second.type != SGS_VT_FUNC)
        return false;
    ScriptThread* thread = acquireScriptThread();
    sgs_PushVariable(thread->context, it->second);
    for (int32_t i = 0; i < argc; ++i)
        sgs_PushVariable(thread->context, args[i]);
    runScriptCall(thread, argc); // the handler's result is not reported
    return true;
}

bool MorvaEngine::hasGameEvent(uint32_t eventId) const { return gameEvents.contains(int32_t(eventId)); }

sgs_Variable MorvaEngine::registerGameEvent(int32_t eventId, sgs_Variable function)
{
    sgs_Variable previous = sgs_MakeNull();
    if (const auto it = gameEvents.find(eventId); it != gameEvents.end()) {
        previous = it->second;
        gameEvents.erase(it);
    }
    sgs_Acquire(scriptEngine, &function);
    gameEvents.emplace(eventId, function);
    return previous;
}

} // namespace Brivell
