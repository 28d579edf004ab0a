// The script type "Level", whose data pointer is the level. Its five methods and seven read-only
// properties are members found by the hash of their name; every other key, and every write
// (member names included), goes to the level's own script dict, where scripts keep their values.
// The engine owns every level: a script object going away leaves its level alone.
#pragma once

#include "script/MemberScriptType.h"

namespace Brivell {

extern const MemberScriptTypeTraits levelScriptTypeTraits;

// Fills the member table afresh with the properties; once at engine initialisation, before any
// script runs. The methods are added behind them (addLevelScriptMethods).
void registerLevelScriptType(MemberScriptType& type);

// The write of any key of a level: the key at stack item 0 and the value at stack item 1 of the
// callback frame go into the level's script dict. level is the native object.
void writeLevelDict(sgs_Context* C, void* level);

// A method member: a read gives the native function, a write lands in the level's dict.
template <sgs_CFunc Method> int levelMethodMember(sgs_Context* C, void* level, int isGet)
{
    if (!isGet) {
        writeLevelDict(C, level);
        return 0;
    }
    sgs_PushCFunc(C, Method);
    return 1;
}

} // namespace Brivell
