// The script type "Npc": member reads and writes go through the Npc member table.
#pragma once

#include "script/ScriptMemberTable.h"

namespace Brivell {

extern ScriptMemberTable npcScriptMembers;
extern ScriptFunctionTable npcScriptFunctions;

// Fills the member table afresh; once at engine initialisation, before any script runs.
void registerNpcScriptType();
// Every NPC gets a member of this name whose value is the function, in place of any built-in one.
void setNpcScriptFunction(sgs_Context* C, uint32_t nameHash, sgs_Variable function);

} // namespace Brivell
