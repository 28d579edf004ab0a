// The script type "Npc": member reads and writes go through the Npc member table; other keys go
// to the object's class table and its own dict.
#pragma once

#include "script/MemberScriptType.h"

namespace Brivell {

extern const MemberScriptTypeTraits npcScriptTypeTraits;

// Where an NPC keeps the keys that name no member, for the side whose code runs on C: its class's
// table, which scripts read through the object but never write, and its own dict. Null when absent.
struct NpcStores {
    sgs_Variable classTable;
    sgs_Variable ownDict;
};
using NpcStoresOf = NpcStores (*)(sgs_Context* C, void* object);

// Clears the member table and names where the objects' other keys are kept; once at engine
// initialisation, before any script runs.
void registerNpcScriptType(MemberScriptType& type, NpcStoresOf stores);

} // namespace Brivell
