// The script members that every player and every NPC has: reads and writes of the object's
// synchronised properties and the methods that move, hurt and time it.
#pragma once

#include "script/ScriptMemberTable.h"

namespace Brivell {

// Adds the common members to a type's table, keeping the type's own members of the same names.
void addAdvancedLevelObjectMembers(ScriptMemberTable& table);

} // namespace Brivell
