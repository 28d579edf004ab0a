// Member tables of the script types "Player" and "Npc": the hash of a member name leads straight to
// the one handler of that member, so member access costs one lookup by the hash every script string
// already carries. Keys compare by hash only: two names with one hash are one member.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "script/HeldScriptValue.h"
#include "sgs/sgscript.h"

namespace Brivell {

// The handler behind one member, called with the native object. Reading (isGet 1) pushes the
// member's value (a method pushes its native function) and returns 1; writing (isGet 0) takes the
// new value from stack item 1 of the callback frame (null when absent), applies it and returns 0.
using ScriptMemberAccessor = int (*)(sgs_Context* C, void* object, int isGet);

struct NamedScriptMember {
    const char* name;
    ScriptMemberAccessor accessor;
};

// Open addressing in a power-of-two array, probed linearly from the hash's slot: every script
// access that names no member ends in a miss here, so a miss must cost a few compares, not a
// bucket walk. Accessors are never null.
class ScriptMemberTable {
public:
    // Keeps an entry that is already there, so a type's own members win over common ones.
    void insert(uint32_t nameHash, ScriptMemberAccessor accessor);
    // The same for each member, by the hash of its name, in list order.
    void insert(std::initializer_list<NamedScriptMember> named);
    // Replaces whatever was there, a built-in member included.
    void replace(uint32_t nameHash, ScriptMemberAccessor accessor);
    [[nodiscard]] ScriptMemberAccessor find(uint32_t nameHash) const
    {
        if (slots.empty())
            return nullptr;
        for (size_t i = slotOf(nameHash);; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (!slot.accessor || slot.nameHash == nameHash)
                return slot.accessor;
        }
    }
    void clear()
    {
        slots.clear();
        count = 0;
    }
    size_t size() const { return count; }

private:
    struct Slot {
        uint32_t nameHash = 0;
        ScriptMemberAccessor accessor = nullptr; // null: free
    };

    size_t slotOf(uint32_t nameHash) const { return size_t(nameHash * 2654435769u) >> shift & mask; }
    // The slot holding the hash, or the free one where it would go; grows first when needed.
    Slot& place(uint32_t nameHash);

    std::vector<Slot> slots; // at most half full
    size_t mask = 0;
    uint32_t shift = 0;
    size_t count = 0;
};

// Script functions that scripts registered under member names, one reference held to each.
class ScriptFunctionTable {
public:
    // An earlier function of the same hash is released.
    void set(sgs_Context* C, uint32_t nameHash, sgs_Variable function);
    // Borrowed; null when the hash has no function.
    [[nodiscard]] const sgs_Variable* find(uint32_t nameHash) const;

private:
    std::unordered_map<uint32_t, HeldScriptValue> functions;
};

} // namespace Brivell
