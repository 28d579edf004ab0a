// The script types whose objects take member functions from scripts: every player, every NPC, or
// both. One pair per script engine, kept by the engine's owner for as long as the engine lives.
#pragma once

#include <cstdint>

#include "script/NpcScriptType.h"
#include "script/PlayerScriptType.h"
#include "sgs/sgscript.h"

namespace Brivell {

struct MemberScriptTypes {
    MemberScriptType player {playerScriptTypeTraits};
    MemberScriptType npc {npcScriptTypeTraits};
};

enum class ScriptMemberOwners : uint8_t { Players, Npcs, Both };

// Accepts a string name and a script function (not a native one); false, with nothing changed,
// for anything else.
bool registerScriptMemberFunction(MemberScriptTypes& types, sgs_Context* C, sgs_Variable name,
    sgs_Variable function, ScriptMemberOwners owners);

} // namespace Brivell
