#include "script/NpcScriptType.h"

#include "script/ScriptTypes.h"

namespace Brivell {

namespace {

// The objects live in a library built on this one; it names their stores at registration.
NpcStoresOf storesOf = nullptr;

NpcStores storesFor(sgs_Context* C, void* object)
{
    return storesOf ? storesOf(C, object) : NpcStores {sgs_MakeNull(), sgs_MakeNull()};
}

// The script object holds no script values of its own.
int markNothing(sgs_Context*, sgs_VarObj*) { return SGS_SUCCESS; }

// A class's functions and variables read like members of each of its objects; what the class
// lacks comes from the object's own dict.
void readClassOrDict(sgs_Context* C, void* object)
{
    const NpcStores stores = storesFor(C, object);
    const sgs_Variable key = sgs_OptStackItem(C, 0);
    for (const sgs_Variable store : {stores.classTable, stores.ownDict}) {
        sgs_Variable value;
        if (store.type == SGS_VT_OBJECT && sgs_GetIndex(C, store, key, &value, 1)) {
            sgs_PushVariable(C, value);
            sgs_Release(C, &value);
            return;
        }
    }
    sgs_PushNull(C);
}

void writeDict(sgs_Context* C, void* object)
{
    const sgs_Variable dict = storesFor(C, object).ownDict;
    if (dict.type == SGS_VT_OBJECT)
        sgs_SetIndex(C, dict, sgs_OptStackItem(C, 0), sgs_OptStackItem(C, 1), 1);
}

} // namespace

const MemberScriptTypeTraits npcScriptTypeTraits = {
    "Npc",
    &AdvancedLevelObjectScriptInterface,
    markNothing,
    readClassOrDict,
    writeDict,
};

// The Npc members are entered after this, before the common ones, so that they stand in their place.
void registerNpcScriptType(MemberScriptType& type, NpcStoresOf stores)
{
    type.members().clear();
    storesOf = stores;
}

} // namespace Brivell
