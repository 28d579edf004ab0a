#include "script/ScriptMemberTable.h"

#include <bit>
#include <utility>

#include "core/HashedString.h"

namespace Brivell {

void ScriptMemberTable::insert(std::initializer_list<NamedScriptMember> named)
{
    for (const NamedScriptMember& member : named)
        insert(stridedHash(member.name), member.accessor);
}

ScriptMemberTable::Slot& ScriptMemberTable::place(uint32_t nameHash)
{
    if ((count + 1) * 2 > slots.size()) {
        std::vector<Slot> old = std::move(slots);
        const size_t capacity = old.empty() ? 64 : old.size() * 2;
        slots.assign(capacity, Slot {});
        mask = capacity - 1;
        shift = 32 - uint32_t(std::countr_zero(capacity));
        for (const Slot& slot : old)
            if (slot.accessor)
                place(slot.nameHash) = slot;
    }
    for (size_t i = slotOf(nameHash);; i = (i + 1) & mask)
        if (!slots[i].accessor || slots[i].nameHash == nameHash)
            return slots[i];
}

void ScriptMemberTable::insert(uint32_t nameHash, ScriptMemberAccessor accessor)
{
    Slot& slot = place(nameHash);
    if (slot.accessor)
        return;
    slot = {nameHash, accessor};
    ++count;
}

void ScriptMemberTable::replace(uint32_t nameHash, ScriptMemberAccessor accessor)
{
    Slot& slot = place(nameHash);
    if (!slot.accessor)
        ++count;
    slot = {nameHash, accessor};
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
