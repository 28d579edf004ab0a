// The script members that every player and every NPC has: reads and writes of the object's
// synchronised properties and the methods that move, hurt and time it.
#pragma once

#include <cstdint>

#include "level/Level.h"
#include "script/ScriptMemberTable.h"
#include "script/ScriptTypes.h"

namespace Brivell {

// Adds the common members to a type's table, keeping the type's own members of the same names.
void addAdvancedLevelObjectMembers(ScriptMemberTable& table);

// What the members of players share with the common ones.

// A hit method: `this` of the given type, then (power, x, y [w 16, h 16]); every entity of that
// area in `this`'s level that passes filter is hit.
void hitEntitiesMethod(
    sgs_Context* C, const sgs_ObjInterface& type, ThisCheck check, Level::EntityFilter filter);
// Blocking entities first, then blocking tiles, in the given tile layer.
[[nodiscard]] bool areaBlocked(
    Level& level, AdvancedLevelObject* entity, const Rectangle& area, uint32_t layer = 0);

} // namespace Brivell
