#include "script/ScriptMemberTable.h"

#include "core/HashedString.h"

namespace Brivell {

void ScriptMemberTable::insert(std::initializer_list<NamedScriptMember> named)
{
    for (const NamedScriptMember& member : named)
        insert(stridedHash(member.name), member.accessor);
}

ScriptMemberAccessor ScriptMemberTable::find(uint32_t nameHash) const
{
    const auto it = members.find(nameHash);
    return it == members.end() ? nullptr : it->second;
}

void ScriptFunctionTable::set(sgs_Context* C, uint32_t nameHash, sgs_Variable function)
{
    functions[nameHash] = HeldScriptValue(C, function);
}

const sgs_Variable* ScriptFunctionTable::find(uint32_t nameHash) const
{
    const auto it = functions.find(nameHash);
    return it == functions.end() ? nullptr : &it->second.get();
}

} // namespace Brivell
