// Script functions that scripts install as members of every player, every NPC, or both.
#pragma once

#include <cstdint>

#include "sgs/sgscript.h"

namespace Brivell {

enum class ScriptMemberOwners : uint8_t { Players, Npcs, Both };

// Accepts a string name and a script function (not a native one); false, with nothing changed,
// for anything else.
bool registerScriptMemberFunction(sgs_Context* C, sgs_Variable name, sgs_Variable function,
                                  ScriptMemberOwners owners);
// Drops the references to every registered function, before the script engine goes away.
void releaseScriptMemberFunctions(sgs_Context* C);

} // namespace Brivell
