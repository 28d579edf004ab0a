// The NPC class services that the engine installs for players: weapons made as scriptable objects
// of their class, and the classes of the objects players meet.
#pragma once

#include "objects/Weapons.h"

namespace Brivell {

[[nodiscard]] INpcClassServices& scriptableObjectServices();

} // namespace Brivell
