#include "sgs/StringTable.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Brivell::sgs {

namespace {

sgs_iStr* const TOMBSTONE = reinterpret_cast<sgs_iStr*>(uintptr_t(1));

} // namespace

// The host's HashedString hash: FNV-1a over every s-th byte (s = n / 127 + 1) of the bytes before the
// first zero byte, so at most 127 bytes are ever read. Never a table hash: outside input could
// choose keys that share it.
uint32_t stridedHash(const char* bytes, size_t size)
{
    // an empty string may come with a null pointer, which memchr must not see
    const void* nul = size ? std::memchr(bytes, 0, size) : nullptr;
    size_t n = nul ? size_t(static_cast<const char*>(nul) - bytes) : size;
    size_t step = n / 127 + 1;
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i += step)
        h = (h ^ uint8_t(bytes[i])) * 16777619u;
    return h;
}

StringTable::~StringTable()
{
    for (sgs_iStr* s : slots_)
        if (s && s != TOMBSTONE)
            std::free(s);
}

void StringTable::grow()
{
    // at most a quarter of the slots live after a rebuild: strings come and go constantly, and
    // short probe runs keep every concatenation cheap
    size_t n = slots_.empty() ? 256 : slots_.size();
    while (count_ * 4 > n)
        n *= 2;
    std::vector<sgs_iStr*> old;
    old.swap(slots_);
    slots_.assign(n, nullptr);
    used_ = count_;
    for (sgs_iStr* s : old) {
        if (!s || s == TOMBSTONE)
            continue;
        size_t i = s->hash & (n - 1);
        while (slots_[i])
            i = (i + 1) & (n - 1);
        slots_[i] = s;
    }
}

sgs_iStr* StringTable::intern(const char* bytes, size_t size)
{
    if (size > MAX_INTERNED_SIZE) {
        // long strings (built text, buffers) skip the table and its hashing
        return allocate(bytes, size, 0, 0);
    }
    if ((used_ + 1) * 2 > slots_.size())
        grow(); // also drops the deleted markers
    uint32_t h = keyedHash(bytes, size);
    size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    size_t firstFree = SIZE_MAX;
    for (;;) {
        sgs_iStr* s = slots_[i];
        if (!s)
            break;
        if (s == TOMBSTONE) {
            if (firstFree == SIZE_MAX)
                firstFree = i;
        } else if (s->hash == h && s->size == size && std::memcmp(s->bytes(), bytes, size) == 0) {
            ++s->refcount;
            return s;
        }
        i = (i + 1) & mask;
    }
    sgs_iStr* s = allocate(bytes, size, h, STR_INTERNED | STR_HASHED);
    if (firstFree != SIZE_MAX) {
        slots_[firstFree] = s;
    } else {
        slots_[i] = s;
        ++used_;
    }
    ++count_;
    return s;
}

sgs_iStr* StringTable::makeLong(size_t size) { return allocate(nullptr, size, 0, 0); }

[[gnu::always_inline]] inline sgs_iStr* StringTable::allocate(
    const char* bytes, size_t size, uint32_t hash, uint32_t flags)
{
    if (size > MAX_STRING_SIZE)
        throw std::bad_alloc();
    auto* s = static_cast<sgs_iStr*>(std::malloc(sizeof(sgs_iStr) + size + 1));
    if (!s)
        throw std::bad_alloc();
    bytes_ += sizeof(sgs_iStr) + size + 1;
    s->refcount = 1;
    s->size = uint32_t(size);
    s->hash = hash;
    s->flags = flags;
    s->hostHash = 0;
    if (size && bytes) // an empty string may come with a null pointer
        std::memcpy(s->bytes(), bytes, size);
    s->bytes()[size] = 0;
    return s;
}

void StringTable::destroy(sgs_iStr* s)
{
    bytes_ -= sizeof(sgs_iStr) + s->size + 1;
    if (!(s->flags & STR_INTERNED)) {
        std::free(s);
        return;
    }
    size_t mask = slots_.size() - 1;
    size_t i = s->hash & mask;
    while (slots_[i] != s)
        i = (i + 1) & mask;
    slots_[i] = TOMBSTONE;
    --count_;
    std::free(s);
}

} // namespace Brivell::sgs
