// The script types whose members are found by the hash of their name: players and NPCs, whose
// objects also take member functions from scripts (every player, every NPC, or both), and levels.
// One set per script engine, kept by the engine's owner for as long as the engine lives.
#pragma once

#include <cstdint>

#include "script/LevelScriptType.h"
#include "script/NpcScriptType.h"
#include "script/PlayerScriptType.h"
#include "sgs/sgscript.h"

namespace Brivell {

struct MemberScriptTypes {
    MemberScriptType player {playerScriptTypeTraits};
    MemberScriptType npc {npcScriptTypeTraits};
    MemberScriptType level {levelScriptTypeTraits};
};

enum class ScriptMemberOwners : uint8_t { Players, Npcs, Both };

// Accepts a string name and a script function (not a native one); false, with nothing changed,
// for anything else.
bool registerScriptMemberFunction(MemberScriptTypes& types, sgs_Context* C, sgs_Variable name,
    sgs_Variable function, ScriptMemberOwners owners);

} // namespace Brivell
