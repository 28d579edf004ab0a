/*
 * Implements the table's lookups and updates. Keys hash by type into an open-addressed index,
 * probed linearly, whose slots hold entry position plus one, while entries stay dense in insertion
 * order. Before an insert would let occupied-or-deleted slots exceed half the index, set grows and
 * rebuilds it. Remove marks the slot deleted and moves the last entry into the gap. Every insert
 * and removal keeps the router and index-hook key counts in step through countRouted.
 */
#include "sgs/HashTable.h"

#include <cmath>
#include <string_view>

namespace Brivell::sgs {

void HashTable::countRouted(const Value& key, int delta)
{
    // All four counted names are at least six bytes long, so shorter strings and non-strings are
    // skipped at once.
    if (key.type != SGS_VT_STRING || key.data.S->size < 6)
        return;
    const std::string_view k = key.data.S->view();
    if (k.starts_with("__get_"))
        routed_[0] += delta;
    else if (k.starts_with("__set_"))
        routed_[1] += delta;
    else if (k == "__getindex")
        indexHooks_[0] += delta;
    else if (k == "__setindex")
        indexHooks_[1] += delta;
}

uint32_t HashTable::hashKey(const Value& key)
{
    switch (key.type) {
    case SGS_VT_STRING: return strHash(key.data.S);
    case SGS_VT_REAL: {
        double r = key.data.R;
        if (r == 0)
            r = 0; // -0.0 and 0.0 are one key
        uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        return keyedHash(bits);
    }
    case SGS_VT_NULL: return 0x9e3779b9u;
    case SGS_VT_BOOL: return uint32_t(key.data.B) + 0x51ed27u;
    default: return keyedHash(uint64_t(key.data.I)); // ints, and the identity of other values
    }
}

bool HashTable::keysEqual(const Value& a, const Value& b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case SGS_VT_NULL: return true;
    case SGS_VT_BOOL: return a.data.B == b.data.B;
    // Reals compare with ==, so a NaN key never matches: find misses it, and each set with NaN
    // adds another entry.
    case SGS_VT_REAL: return a.data.R == b.data.R;
    case SGS_VT_STRING: return strEqual(a.data.S, b.data.S);
    default: return a.data.I == b.data.I;
    }
}

int32_t HashTable::findSlot(const Value& key, uint32_t hash) const
{
    if (index_.empty())
        return -1;
    uint32_t i = hash & mask_;
    // The probe always stops, because set keeps occupied plus deleted slots at no more than half
    // the index, which leaves an empty slot somewhere.
    for (;;) {
        int32_t e = index_[i];
        if (e == 0)
            return -1;
        // A deleted marker (-1) is skipped without ending the probe, since keys placed after it
        // may lie further along.
        if (e > 0) {
            const HashEntry& he = entries_[size_t(e - 1)];
            if (he.hash == hash && keysEqual(he.key, key))
                return int32_t(i);
        }
        i = (i + 1) & mask_;
    }
}

int32_t HashTable::find(const Value& key) const
{
    int32_t slot = findSlot(key, hashKey(key));
    return slot < 0 ? -1 : index_[size_t(slot)] - 1;
}

int32_t HashTable::findString(const sgs_iStr* key) const
{
    if (index_.empty())
        return -1;
    // strHash is the hash hashKey gives strings, so this probe starts where set placed the key.
    uint32_t hash = strHash(const_cast<sgs_iStr*>(key));
    uint32_t i = hash & mask_;
    for (;;) {
        int32_t e = index_[i];
        if (e == 0)
            return -1;
        if (e > 0) {
            const HashEntry& he = entries_[size_t(e - 1)];
            if (he.key.type == SGS_VT_STRING && strEqual(he.key.data.S, key))
                return e - 1;
        }
        i = (i + 1) & mask_;
    }
}

void HashTable::rebuildIndex(size_t slots)
{
    index_.clear();
    index_.resize(slots);
    mask_ = uint32_t(slots - 1);
    // A rebuilt index has no deleted markers, so every used slot is a live entry.
    used_ = entries_.size();
    for (size_t e = 0; e < entries_.size(); ++e) {
        uint32_t i = entries_[e].hash & mask_;
        while (index_[i] != 0)
            i = (i + 1) & mask_;
        index_[i] = int32_t(e + 1);
    }
}

void HashTable::reserve(size_t n)
{
    entries_.reserve(n);
    // Example: reserve(5) gives 8, then 16 because 8 < 10, keeping at least two slots per entry.
    size_t slots = 8;
    while (slots < n * 2)
        slots *= 2;
    if (slots > index_.size())
        rebuildIndex(slots);
}

void HashTable::set(sgs_Context* C, const Value& key, const Value& value)
{
    uint32_t hash = hashKey(key);
    int32_t slot = findSlot(key, hash);
    if (slot >= 0) {
        assign(C, entries_[size_t(index_[size_t(slot)] - 1)].value, value);
        return;
    }
    // Example: with 8 slots, 4 used and 4 entries, (4+1)*2 = 10 > 8, so the index doubles to 16.
    // The size comes from the live entries because the rebuild drops deleted markers.
    if ((used_ + 1) * 2 > index_.size()) {
        size_t slots = index_.empty() ? 8 : index_.size();
        while ((entries_.size() + 1) * 2 > slots)
            slots *= 2;
        rebuildIndex(slots); // also drops deleted markers
    }
    acquire(key);
    acquire(value);
    countRouted(key, 1);
    entries_.push_back({key, value, hash});
    uint32_t i = hash & mask_;
    while (index_[i] > 0)
        i = (i + 1) & mask_;
    // Reusing a deleted slot leaves the occupied-or-deleted count unchanged.
    if (index_[i] == 0)
        ++used_;
    index_[i] = int32_t(entries_.size());
}

bool HashTable::remove(sgs_Context* C, const Value& key)
{
    int32_t slot = findSlot(key, hashKey(key));
    if (slot < 0)
        return false;
    size_t pos = size_t(index_[size_t(slot)] - 1);
    // The slot becomes deleted, not empty, so probe chains that pass through it still reach later
    // keys.
    index_[size_t(slot)] = -1;
    HashEntry removed = entries_[pos];
    size_t last = entries_.size() - 1;
    if (pos != last) {
        // the last entry takes the freed position; repoint its index slot, found by position since
        // a key may never equal itself (a NaN real in a map)
        uint32_t i = entries_[last].hash & mask_;
        while (index_[i] != int32_t(last + 1))
            i = (i + 1) & mask_;
        entries_[pos] = entries_[last];
        index_[i] = int32_t(pos + 1);
    }
    entries_.pop_back();
    countRouted(removed.key, -1);
    release(C, removed.key);
    release(C, removed.value);
    return true;
}

void HashTable::clear(sgs_Context* C)
{
    // The entries are swapped out first, so the releases below, which may destroy objects, meet an
    // already empty table.
    PodVector<HashEntry> old;
    old.swap(entries_);
    index_.clear();
    mask_ = 0;
    used_ = 0;
    routed_[0] = routed_[1] = 0;
    indexHooks_[0] = indexHooks_[1] = 0;
    for (HashEntry& e : old) {
        release(C, e.key);
        release(C, e.value);
    }
}

} // namespace Brivell::sgs
