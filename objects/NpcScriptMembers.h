// The script members that only NPCs have (every ScriptableLevelObject: placed objects, created
// ones and weapons): their looks, shape and events sent to clients, and where keys that name no
// member are kept.
#pragma once

#include "script/MemberScriptType.h"

namespace Brivell {

// Fills the Npc type's own members; the common members go in after them.
void registerNpcMembers(MemberScriptType& type);

} // namespace Brivell
