#include "script/ScriptMemberTable.h"

namespace Brivell {

namespace {

// Script strings store the same strided hash as HashedString, so keys are never hashed again.
bool stringKeyHash(sgs_Context* C, uint32_t& hash)
{
    sgs_Variable key = sgs_OptStackItem(C, 0);
    if (key.type != SGS_VT_STRING)
        return false;
    hash = sgs_GetStringHashP(&key);
    return true;
}

ScriptMemberAccessor findAccessor(sgs_Context* C, const ScriptMemberTable& table)
{
    uint32_t hash = 0;
    return stringKeyHash(C, hash) ? table.find(hash) : nullptr;
}

} // namespace

ScriptMemberAccessor ScriptMemberTable::find(uint32_t nameHash) const
{
    const auto it = members.find(nameHash);
    return it == members.end() ? nullptr : it->second;
}

void ScriptFunctionTable::set(sgs_Context* C, uint32_t nameHash, sgs_Variable function)
{
    sgs_Acquire(C, &function);
    auto [it, inserted] = functions.try_emplace(nameHash, function);
    if (!inserted) {
        sgs_Release(C, &it->second);
        it->second = function;
    }
}

const sgs_Variable* ScriptFunctionTable::find(uint32_t nameHash) const
{
    const auto it = functions.find(nameHash);
    return it == functions.end() ? nullptr : &it->second;
}

void ScriptFunctionTable::clear(sgs_Context* C)
{
    for (auto& [hash, function] : functions)
        sgs_Release(C, &function);
    functions.clear();
}

bool readTableMember(sgs_Context* C, void* object, const ScriptMemberTable& table)
{
    const ScriptMemberAccessor accessor = findAccessor(C, table);
    if (!accessor)
        return false;
    accessor(C, object, 1);
    return true;
}

bool writeTableMember(sgs_Context* C, void* object, const ScriptMemberTable& table)
{
    const ScriptMemberAccessor accessor = findAccessor(C, table);
    if (!accessor)
        return false;
    accessor(C, object, 0);
    return true;
}

int readRegisteredFunction(sgs_Context* C, int isGet, const ScriptFunctionTable& functions)
{
    if (!isGet)
        return 0;
    uint32_t hash = 0;
    const sgs_Variable* function = stringKeyHash(C, hash) ? functions.find(hash) : nullptr;
    if (function)
        sgs_PushVariable(C, *function);
    else
        sgs_PushNull(C);
    return 1;
}

} // namespace Brivell
