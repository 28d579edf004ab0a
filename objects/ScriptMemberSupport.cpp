/*
 * Tells a script context's side and names script timers by it, so client and server timers of the
 * same name stay apart.
 */
#include "objects/ScriptMemberSupport.h"

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"

namespace Brivell {

bool runsClientSide(sgs_Context* C)
{
    const ScriptThread* thread = getEngine()->findScriptThread(C);
    // A context without a known thread counts as server side.
    return thread && thread->clientSide;
}

HashedString scriptTimerName(sgs_Context* C, const char* name)
{
    const bool clientSide = runsClientSide(C);
    if (!name || !*name)
        return HashedString(clientSide ? "_clienttimeout" : "_servertimeout");
    // For example, "fade" becomes "$cfade" on the client.
    return HashedString(std::string(clientSide ? "$c" : "$s") + name);
}

} // namespace Brivell
