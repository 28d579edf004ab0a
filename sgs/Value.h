// Script values: the public sgs_Variable is the engine's tagged value (16 bytes), so values cross
// the host boundary without conversion. Reference-counted payloads are strings, functions,
// objects, threads and closure cells (an internal type never seen by scripts or the host).
#pragma once

#include "sgs/KeyedHash.h"
#include "sgs/StringLimits.h"
#include "sgs/sgscript.h"

#include <cstdint>
#include <cstring>
#include <string_view>

// Byte string with its table hash (keyed, sgs/KeyedHash.h). Short strings are interned (one copy per
// content, so equality is identity); long ones are made directly and hashed on first use as a key.
// The host's names hash differently (strided FNV-1a, core/HashedString.h): that hash is taken on
// first request and kept beside the table hash.
struct sgs_iStr {
    int32_t refcount;
    uint32_t size;
    uint32_t hash;
    uint32_t flags; // STR_INTERNED, STR_HASHED, STR_HOST_HASHED
    uint32_t hostHash;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view view() const { return {bytes(), size}; }
};

namespace Brivell::sgs {

using Value = sgs_Variable;

// A captured variable shared between a frame and its closures.
constexpr uint32_t VT_CELL = 11;

struct Cell {
    int32_t refcount;
    int32_t gcEpoch;
    Value value;
};

static_assert(sizeof(Value) == 16, "values stay two words");
// Containers grow by value-initialisation: an all-zero value is null.
static_assert(SGS_VT_NULL == 0, "zeroed memory reads as null");

inline Value makeNull()
{
    Value v;
    v.type = SGS_VT_NULL;
    v.data.I = 0;
    return v;
}
inline Value makeBool(bool b)
{
    Value v;
    v.type = SGS_VT_BOOL;
    v.data.I = 0;
    v.data.B = b ? 1 : 0;
    return v;
}
inline Value makeInt(int64_t i)
{
    Value v;
    v.type = SGS_VT_INT;
    v.data.I = i;
    return v;
}
inline Value makeReal(double r)
{
    Value v;
    v.type = SGS_VT_REAL;
    v.data.R = r;
    return v;
}
inline Value makeStr(sgs_iStr* s)
{
    Value v;
    v.type = SGS_VT_STRING;
    v.data.S = s;
    return v;
}
inline Value makeObj(sgs_VarObj* o)
{
    Value v;
    v.type = SGS_VT_OBJECT;
    v.data.O = o;
    return v;
}
inline Value makeFunc(sgs_iFunc* f)
{
    Value v;
    v.type = SGS_VT_FUNC;
    v.data.F = f;
    return v;
}
inline Value makeCFunc(sgs_CFunc f)
{
    Value v;
    v.type = SGS_VT_CFUNC;
    v.data.C = f;
    return v;
}
inline Value makePtr(void* p)
{
    Value v;
    v.type = SGS_VT_PTR;
    v.data.P = p;
    return v;
}
inline Value makeThread(sgs_Context* t)
{
    Value v;
    v.type = SGS_VT_THREAD;
    v.data.T = t;
    return v;
}
inline Value makeCell(Cell* c)
{
    Value v;
    v.type = VT_CELL;
    v.data.P = c;
    return v;
}

constexpr uint32_t REF_TYPE_MASK = (1u << SGS_VT_STRING) | (1u << SGS_VT_FUNC) | (1u << SGS_VT_OBJECT)
    | (1u << SGS_VT_THREAD) | (1u << VT_CELL);
// Every type is below 32, so the test is a single bit test.
inline bool isRefType(uint32_t t) { return (REF_TYPE_MASK >> (t & 31u)) & 1u; }

// The first field of every counted payload is its int32 reference count.
inline int32_t& refCountOf(const Value& v) { return *static_cast<int32_t*>(v.data.P); }

[[gnu::always_inline]] inline void acquire(const Value& v)
{
    if (isRefType(v.type))
        ++refCountOf(v);
}

// Clears `slot` and then destroys the payload it held, whose count reached zero (Heap.cpp). The slot
// is never written afterwards: a destructor may use the stack, and the slot may be a stack item that
// moves when the stack grows.
void destroyPayload(sgs_Context* C, Value& slot);

[[gnu::always_inline]] inline void release(sgs_Context* C, Value& v)
{
    if (isRefType(v.type) && --refCountOf(v) <= 0) {
        destroyPayload(C, v);
    } else {
        v.type = SGS_VT_NULL;
        v.data.I = 0;
    }
}

// Stores `v` into `dst`, which takes over its reference, and releases what `dst` held. The old value
// is kept as two words, not copied whole through memory.
[[gnu::always_inline]] inline void replace(sgs_Context* C, Value& dst, const Value& v)
{
    const uint32_t oldType = dst.type;
    void* const oldPayload = dst.data.P;
    dst = v;
    if (isRefType(oldType) && --*static_cast<int32_t*>(oldPayload) <= 0) [[unlikely]] {
        Value old;
        old.type = oldType;
        old.data.P = oldPayload;
        destroyPayload(C, old);
    }
}

// Stores `from` into `to` (acquiring `from`, releasing the old `to`).
[[gnu::always_inline]] inline void assign(sgs_Context* C, Value& to, const Value& from)
{
    acquire(from);
    replace(C, to, from);
}

inline std::string_view strView(const Value& v) { return v.data.S->view(); }

uint32_t stridedHash(const char* bytes, size_t size);

constexpr uint32_t STR_INTERNED = 1;
constexpr uint32_t STR_HASHED = 2;
constexpr uint32_t STR_HOST_HASHED = 4;
constexpr size_t MAX_INTERNED_SIZE = 40;

inline uint32_t strHash(sgs_iStr* s)
{
    if (!(s->flags & STR_HASHED)) [[unlikely]] {
        s->hash = keyedHash(s->bytes(), s->size);
        s->flags |= STR_HASHED;
    }
    return s->hash;
}

inline uint32_t strHostHash(sgs_iStr* s)
{
    if (!(s->flags & STR_HOST_HASHED)) [[unlikely]] {
        s->hostHash = stridedHash(s->bytes(), s->size);
        s->flags |= STR_HOST_HASHED;
    }
    return s->hostHash;
}

inline bool strEqual(const sgs_iStr* a, const sgs_iStr* b)
{
    if (a == b)
        return true;
    if ((a->flags & b->flags & STR_INTERNED) || a->size != b->size)
        return false;
    return std::memcmp(a->bytes(), b->bytes(), a->size) == 0;
}

} // namespace Brivell::sgs
