// A script context forked from the engine's main context, with the state the host keeps for the
// call it runs. Idle threads hold no references: rootThis is null and the stack is empty.
#pragma once

#include <cstdint>

#include "sgs/sgscript.h"

namespace Brivell {

struct ScriptThread {
    sgs_Context* context = nullptr;
    // The object on whose behalf the current call was started by callScriptMethod; kept through
    // nested calls and resumptions until the thread goes back to the pool. One reference held.
    sgs_Variable rootThis = { SGS_VT_NULL, {} };
    // 1 while the call runs an NPC class's client-side code.
    uint8_t clientSide = 0;
};

} // namespace Brivell
