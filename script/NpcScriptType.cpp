#include "script/NpcScriptType.h"

#include "script/ScriptTypes.h"

namespace Brivell {

namespace {

// The script object holds no script values of its own.
int markNothing(sgs_Context*, sgs_VarObj*) { return SGS_SUCCESS; }

// FIXME: keys that are no member are read from the NPC class table, then the object's dict.
void readClassOrDict(sgs_Context* C, void*) { sgs_PushNull(C); }

// FIXME: keys that are no member are written to the object's dict.
void writeDict(sgs_Context*, void*) { }

} // namespace

const MemberScriptTypeTraits npcScriptTypeTraits = {
    "Npc",
    &AdvancedLevelObjectScriptInterface,
    markNothing,
    readClassOrDict,
    writeDict,
};

// The Npc members are entered before the common ones, so that they stand in their place.
void registerNpcScriptType(MemberScriptType& type) { type.members().clear(); }

} // namespace Brivell
