#include "script/PlayerScriptType.h"

#include "script/ScriptTypes.h"

namespace Brivell {

namespace {

// Every engine's players keep their dicts alike: one function serves all.
PlayerScriptDictOf scriptDictOf = nullptr;

// Keys that name no member (and keys that are no string) live in the player's script dict.
void readPlayerDict(sgs_Context* C, void* object)
{
    (void)sgs_PushIndex(C, scriptDictOf(object), sgs_OptStackItem(C, 0), 1);
}

void writePlayerDict(sgs_Context* C, void* object)
{
    (void)sgs_SetIndex(C, scriptDictOf(object), sgs_OptStackItem(C, 0), sgs_OptStackItem(C, 1), 1);
}

} // namespace

const MemberScriptTypeTraits playerScriptTypeTraits = {
    "Player",
    &AdvancedLevelObjectScriptInterface,
    nullptr,
    readPlayerDict,
    writePlayerDict,
};

void registerPlayerScriptType(MemberScriptType& type, PlayerScriptDictOf dictOf)
{
    scriptDictOf = dictOf;
    type.members().clear();
}

} // namespace Brivell
