// The methods of the script type "Level": objects and local objects made in the level, and its
// tiles tested, changed and read.
#pragma once

#include "script/ScriptMemberTable.h"

namespace Brivell {

// Adds the methods behind the properties that registerLevelScriptType entered.
void addLevelScriptMethods(ScriptMemberTable& table);

} // namespace Brivell
