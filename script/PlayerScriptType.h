// The script type "Player": member reads and writes go through the Player member table; every
// other key is read from and written to the player's script dict.
#pragma once

#include "script/MemberScriptType.h"

namespace Brivell {

extern const MemberScriptTypeTraits playerScriptTypeTraits;

// The script dict of the native player behind a "Player" script object (its data pointer).
using PlayerScriptDictOf = sgs_Variable (*)(void* player);

// Empties the member table for the Player members, which go in before the common ones so that
// they stand in their place, and names where players keep their dicts; once at engine
// initialisation, before any script runs.
void registerPlayerScriptType(MemberScriptType& type, PlayerScriptDictOf dictOf);

} // namespace Brivell
