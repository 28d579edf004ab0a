// The global script functions only the server has: client message handlers, players by account
// name, and the join of a player whose admission a script took over.
#pragma once

#include "sgs/sgscript.h"

namespace Brivell {

// registerServerPackage, findPlayerByName and serverPlayerJoin, each as a global and a named symbol.
void registerServerScriptFunctions(sgs_Context* C);

} // namespace Brivell
