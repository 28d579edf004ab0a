// The script members that only players have: their actions, weapons, flags and account, and the
// player's own forms of position, direction and speeds, whose writes the client must not undo.
#pragma once

#include "script/ScriptMemberTable.h"
#include "sgs/sgscript.h"

namespace Brivell {

// Enters the Player members; they go in before the common ones and stand in their place.
void addPlayerMembers(ScriptMemberTable& table);

// The script dict of the player behind a "Player" script object's data pointer, where scripts
// keep what they store under names that are no member.
[[nodiscard]] sgs_Variable playerScriptDict(void* player);

} // namespace Brivell
