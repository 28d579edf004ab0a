// The engine's interned strings: equal byte strings share one allocation, so string equality is
// identity and every string carries its hash from the moment it is made.
#pragma once

#include "sgs/Value.h"

#include <vector>

namespace Brivell::sgs {

class StringTable {
public:
    ~StringTable();
    // Returns the interned string with one new reference.
    sgs_iStr* intern(const char* bytes, size_t size);
    // A new string of `size` bytes, longer than any interned one, with one reference, for the caller
    // to fill; its terminating zero is written.
    sgs_iStr* makeLong(size_t size);
    // Called when a string's count reached zero.
    void destroy(sgs_iStr* s);
    size_t size() const { return count_; }
    // bytes of every live string block, interned or not
    size_t bytes() const { return bytes_; }

private:
    void grow();
    // A new block with one reference holding a copy of the bytes (if given) and a terminating zero.
    sgs_iStr* allocate(const char* bytes, size_t size, uint32_t hash, uint32_t flags);

    std::vector<sgs_iStr*> slots_; // open addressing, nullptr = empty, TOMBSTONE = deleted
    size_t count_ = 0;
    size_t used_ = 0;
    size_t bytes_ = 0;
};

} // namespace Brivell::sgs
