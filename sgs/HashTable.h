// Insertion-ordered hash table for dicts, maps and the globals: entries in a dense vector (the
// iteration order), an open-addressed index of entry positions. Removing an entry moves the last
// entry into its place, which is the order rule scripts observe.
#pragma once

#include "sgs/PodVector.h"
#include "sgs/Value.h"

namespace Brivell::sgs {

struct HashEntry {
    Value key;
    Value value;
    uint32_t hash;
};

class HashTable {
public:
    int32_t size() const { return int32_t(entries_.size()); }
    HashEntry& entry(int32_t i) { return entries_[size_t(i)]; }
    const HashEntry& entry(int32_t i) const { return entries_[size_t(i)]; }

    // Position of the key, or -1.
    int32_t find(const Value& key) const;
    int32_t findString(const sgs_iStr* key) const;
    // Stores key -> value (both acquired); an existing entry keeps its position.
    void set(sgs_Context* C, const Value& key, const Value& value);
    bool remove(sgs_Context* C, const Value& key);
    void clear(sgs_Context* C);
    void reserve(size_t n);

    // Keys named "__get_..." / "__set_...": the index routers are skipped when there are none.
    int32_t routedKeys(int which) const { return routed_[which]; }
    // Keys "__getindex" / "__setindex": property access on an object whose meta chain has neither
    // these nor routed keys is plain.
    int32_t indexHooks(int which) const { return indexHooks_[which]; }
    // Where that key was found last (a hint: checked before use).
    int32_t& indexHookHint(int which) { return indexHookHint_[which]; }

    static uint32_t hashKey(const Value& key);
    static bool keysEqual(const Value& a, const Value& b);

private:
    void rebuildIndex(size_t slots);
    int32_t findSlot(const Value& key, uint32_t hash) const;

    PodVector<HashEntry> entries_;
    PodVector<int32_t> index_; // entry position + 1, 0 = empty, -1 = deleted
    uint32_t mask_ = 0;
    size_t used_ = 0; // occupied or deleted slots
    int32_t routed_[2] = {0, 0};
    int32_t indexHooks_[2] = {0, 0};
    int32_t indexHookHint_[2] = {0, 0};
    void countRouted(const Value& key, int delta);
};

} // namespace Brivell::sgs
