#include "script/PlayerScriptType.h"

#include "script/ScriptTypes.h"

namespace Brivell {

ScriptMemberTable playerScriptMembers;
ScriptFunctionTable playerScriptFunctions;

namespace {

// The engine owns every player: a script object going away leaves its player alone.
int destroyNothing(sgs_Context*, sgs_VarObj*) { return SGS_SUCCESS; }

int playerGetIndex(sgs_Context* C, sgs_VarObj* object)
{
    if (object->data && readTableMember(C, object->data, playerScriptMembers))
        return SGS_SUCCESS;
    // FIXME: keys that are no member are read from the player's script dict.
    sgs_PushNull(C);
    return SGS_SUCCESS;
}

// Writes never fail towards the script; read-only and method members ignore the value.
int playerSetIndex(sgs_Context* C, sgs_VarObj* object)
{
    if (object->data && writeTableMember(C, object->data, playerScriptMembers))
        return SGS_SUCCESS;
    // FIXME: keys that are no member are written to the player's script dict.
    return SGS_SUCCESS;
}

int playerScriptMemberTrampoline(sgs_Context* C, void*, int isGet)
{
    return readRegisteredFunction(C, isGet, playerScriptFunctions);
}

} // namespace

sgs_ObjInterface PlayerScriptInterface = {
    "Player", destroyNothing, nullptr, playerGetIndex, playerSetIndex, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, &AdvancedLevelObjectScriptInterface,
};

// The Player members are entered before the common ones, so that they stand in their place.
void registerPlayerScriptType() { playerScriptMembers.clear(); }

void setPlayerScriptFunction(sgs_Context* C, uint32_t nameHash, sgs_Variable function)
{
    playerScriptFunctions.set(C, nameHash, function);
    playerScriptMembers.replace(nameHash, playerScriptMemberTrampoline);
}

} // namespace Brivell
