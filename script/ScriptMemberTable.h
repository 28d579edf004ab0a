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

// Open addressing over a power-of-two array kept at most half full: a lookup is one multiply and,
// as a rule, one slot.
class ScriptMemberTable {
public:
    // Keeps an entry that is already there, so a type's own members win over common ones.
    // accessor is never null.
    void insert(uint32_t nameHash, ScriptMemberAccessor accessor);
    // The same for each member, by the hash of its name, in list order.
    void insert(std::initializer_list<NamedScriptMember> named);
    // Replaces whatever was there, a built-in member included.
    void replace(uint32_t nameHash, ScriptMemberAccessor accessor);
    [[nodiscard]] ScriptMemberAccessor find(uint32_t nameHash) const
    {
        if (slots.empty())
            return nullptr;
        const size_t mask = slots.size() - 1;
        for (size_t i = home(nameHash);; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (!slot.accessor || slot.hash == nameHash)
                return slot.accessor;
        }
    }
    void clear();
    size_t size() const { return count; }

private:
    struct Slot {
        uint32_t hash = 0;
        ScriptMemberAccessor accessor = nullptr; // null: empty
    };

    // Multiplicative hashing spreads names whose hashes differ in high bits only.
    size_t home(uint32_t nameHash) const { return (nameHash * 0x9E3779B1u) >> shift; }
    // The slot holding the hash, or the empty one where it would go.
    Slot& slotFor(uint32_t nameHash);
    void grow();

    std::vector<Slot> slots;
    size_t count = 0;
    uint32_t shift = 32;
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
