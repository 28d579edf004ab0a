#include "script/NpcScriptType.h"

#include "script/ScriptTypes.h"

namespace Brivell {

ScriptMemberTable npcScriptMembers;
ScriptFunctionTable npcScriptFunctions;

namespace {

// The engine owns every object, and the script object holds no script values of its own.
int doNothing(sgs_Context*, sgs_VarObj*) { return SGS_SUCCESS; }

int npcGetIndex(sgs_Context* C, sgs_VarObj* object)
{
    if (object->data && readTableMember(C, object->data, npcScriptMembers))
        return SGS_SUCCESS;
    // FIXME: keys that are no member are read from the NPC class table, then the object's dict.
    sgs_PushNull(C);
    return SGS_SUCCESS;
}

int npcSetIndex(sgs_Context* C, sgs_VarObj* object)
{
    if (object->data && writeTableMember(C, object->data, npcScriptMembers))
        return SGS_SUCCESS;
    // FIXME: keys that are no member are written to the object's dict.
    return SGS_SUCCESS;
}

int npcScriptMemberTrampoline(sgs_Context* C, void*, int isGet)
{
    return readRegisteredFunction(C, isGet, npcScriptFunctions);
}

} // namespace

sgs_ObjInterface NpcScriptInterface = {
    "Npc", doNothing, doNothing, npcGetIndex, npcSetIndex, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, &AdvancedLevelObjectScriptInterface,
};

// The Npc members are entered before the common ones, so that they stand in their place.
void registerNpcScriptType() { npcScriptMembers.clear(); }

void setNpcScriptFunction(sgs_Context* C, uint32_t nameHash, sgs_Variable function)
{
    npcScriptFunctions.set(C, nameHash, function);
    npcScriptMembers.replace(nameHash, npcScriptMemberTrampoline);
}

} // namespace Brivell
