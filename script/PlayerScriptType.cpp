#include "script/PlayerScriptType.h"

#include "script/ScriptTypes.h"

namespace Brivell {

namespace {

// FIXME: keys that are no member are read from the player's script dict.
void readPlayerDict(sgs_Context* C, void*) { sgs_PushNull(C); }

// FIXME: keys that are no member are written to the player's script dict.
void writePlayerDict(sgs_Context*, void*) { }

} // namespace

const MemberScriptTypeTraits playerScriptTypeTraits = {
    "Player",
    &AdvancedLevelObjectScriptInterface,
    nullptr,
    readPlayerDict,
    writePlayerDict,
};

// The Player members are entered before the common ones, so that they stand in their place.
void registerPlayerScriptType(MemberScriptType& type) { type.members().clear(); }

} // namespace Brivell
