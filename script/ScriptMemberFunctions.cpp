/*
 * Registers a script function as a member of player objects, NPC objects or both, keyed by the
 * string hash of its name in each type's function table.
 */
#include "script/ScriptMemberFunctions.h"

namespace Brivell {

bool registerScriptMemberFunction(MemberScriptTypes& types, sgs_Context* C, sgs_Variable name,
    sgs_Variable function, ScriptMemberOwners owners)
{
    if (name.type != SGS_VT_STRING || function.type != SGS_VT_FUNC)
        return false;
    const uint32_t hash = sgs_GetStringHashP(&name);
    // Both passes both tests, so the function goes into both tables.
    if (owners != ScriptMemberOwners::Npcs)
        types.player.setFunction(C, hash, function);
    if (owners != ScriptMemberOwners::Players)
        types.npc.setFunction(C, hash, function);
    return true;
}

} // namespace Brivell
