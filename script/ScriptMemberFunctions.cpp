#include "script/ScriptMemberFunctions.h"

#include "script/NpcScriptType.h"
#include "script/PlayerScriptType.h"

namespace Brivell {

bool registerScriptMemberFunction(sgs_Context* C, sgs_Variable name, sgs_Variable function,
                                  ScriptMemberOwners owners)
{
    if (name.type != SGS_VT_STRING || function.type != SGS_VT_FUNC)
        return false;
    const uint32_t hash = sgs_GetStringHashP(&name);
    if (owners != ScriptMemberOwners::Npcs)
        setPlayerScriptFunction(C, hash, function);
    if (owners != ScriptMemberOwners::Players)
        setNpcScriptFunction(C, hash, function);
    return true;
}

void releaseScriptMemberFunctions(sgs_Context* C)
{
    playerScriptFunctions.clear(C);
    npcScriptFunctions.clear(C);
}

} // namespace Brivell
