// A script context forked from the engine's main context, with the state the host keeps for the
// call it runs. Idle threads hold no references: rootThis is null and the stack is empty.
#pragma once

#include <cstdint>

#include "script/HeldScriptValue.h"
#include "sgs/sgscript.h"

namespace Brivell {

struct ScriptThread {
    explicit ScriptThread(sgs_Context* engine)
        : context(sgs_ForkState(engine, 0))
    {
    }
    ~ScriptThread() { sgs_ReleaseState(context); }
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    sgs_Context* const context;
    // The object on whose behalf the current call was started by callScriptMethod; kept through
    // nested calls and resumptions until the thread goes back to the pool.
    HeldScriptValue rootThis;
    // 1 while the call runs an NPC class's client-side code.
    uint8_t clientSide = 0;
};

} // namespace Brivell
