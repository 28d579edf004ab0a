// The script type "Npc": member reads and writes go through the Npc member table.
#pragma once

#include "script/MemberScriptType.h"

namespace Brivell {

extern const MemberScriptTypeTraits npcScriptTypeTraits;

// Fills the member table afresh; once at engine initialisation, before any script runs.
void registerNpcScriptType(MemberScriptType& type);

} // namespace Brivell
