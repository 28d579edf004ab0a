/*
 * Implements the open-addressed member table, which doubles its slot array once an insert would
 * pass half full, and the function table, which keeps one script reference per name hash.
 */
#include "script/ScriptMemberTable.h"

#include <bit>

#include "core/HashedString.h"

namespace Brivell {

void ScriptMemberTable::insert(std::initializer_list<NamedScriptMember> named)
{
    for (const NamedScriptMember& member : named)
        insert(stridedHash(member.name), member.accessor);
}

void ScriptMemberTable::insert(uint32_t nameHash, ScriptMemberAccessor accessor)
{
    // Growing before probing keeps an empty slot, so slotFor's probe always ends; the first insert
    // makes 16 slots, the 8th still fits (16 > 16 fails), the 9th doubles to 32.
    if (2 * (count + 1) > slots.size())
        grow();
    Slot& slot = slotFor(nameHash);
    if (slot.accessor)
        return;
    slot = {nameHash, accessor};
    ++count;
}

void ScriptMemberTable::replace(uint32_t nameHash, ScriptMemberAccessor accessor)
{
    // Inserting first makes room and an entry for a new hash; the assignment then overwrites any
    // accessor insert kept.
    insert(nameHash, accessor);
    slotFor(nameHash).accessor = accessor;
}

void ScriptMemberTable::clear()
{
    slots.clear();
    count = 0;
    shift = 32;
}

ScriptMemberTable::Slot& ScriptMemberTable::slotFor(uint32_t nameHash)
{
    const size_t mask = slots.size() - 1;
    size_t i = home(nameHash);
    while (slots[i].accessor && slots[i].hash != nameHash)
        i = (i + 1) & mask;
    return slots[i];
}

void ScriptMemberTable::grow()
{
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 16 : old.size() * 2, Slot {});
    // shift is 32 minus log2 of the size, so home keeps the product's top bits: 16 slots give
    // shift 28 and homes 0 to 15.
    shift = uint32_t(32 - std::countr_zero(slots.size()));
    for (const Slot& slot : old)
        if (slot.accessor)
            slotFor(slot.hash) = slot;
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
