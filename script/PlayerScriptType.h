// The script type "Player": member reads and writes go through the Player member table.
#pragma once

#include "script/MemberScriptType.h"

namespace Brivell {

extern const MemberScriptTypeTraits playerScriptTypeTraits;

// Fills the member table afresh; once at engine initialisation, before any script runs.
void registerPlayerScriptType(MemberScriptType& type);

} // namespace Brivell
