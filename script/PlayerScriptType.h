// The script type "Player": member reads and writes go through the Player member table.
#pragma once

#include "script/ScriptMemberTable.h"

namespace Brivell {

extern ScriptMemberTable playerScriptMembers;
extern ScriptFunctionTable playerScriptFunctions;

// Fills the member table afresh; once at engine initialisation, before any script runs.
void registerPlayerScriptType();
// Every player gets a member of this name whose value is the function, in place of any built-in one.
void setPlayerScriptFunction(sgs_Context* C, uint32_t nameHash, sgs_Variable function);

} // namespace Brivell
