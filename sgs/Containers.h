// Built-in object types: array, dict, map, closure, event and the container iterators
// (Containers.cpp).
#pragma once

#include "sgs/Engine.h"
#include "sgs/PodVector.h"

namespace Brivell::sgs {

extern sgs_ObjInterface ArrayIface;
extern sgs_ObjInterface DictIface;
extern sgs_ObjInterface MapIface;
extern sgs_ObjInterface ClosureIface;
extern sgs_ObjInterface EventIface;
extern sgs_ObjInterface ArrayIterIface;
extern sgs_ObjInterface DictIterIface;

struct IterData {
    sgs_VarObj* source; // owned
    int32_t pos; // -1 before the first element
    int32_t size; // container size when the iterator was made
};

// Stored inside the closure object, followed by its cell pointers.
struct ClosureData {
    Value func;
    uint32_t count;
    Cell** cells() { return reinterpret_cast<Cell**>(this + 1); }
};

// Array storage: values are plain bytes to move, so it grows in place.
using ValueArray = PodVector<Value>;

inline ValueArray& arrayOf(sgs_VarObj* o) { return *static_cast<ValueArray*>(o->data); }
inline HashTable& tableOf(sgs_VarObj* o) { return *static_cast<HashTable*>(o->data); }
inline ClosureData& closureOf(sgs_VarObj* o) { return *static_cast<ClosureData*>(o->data); }
// The script function a call of `fn` runs, when `fn` is one or a closure of one (then `closure`
// is that closure); null for anything else.
[[gnu::always_inline]] inline sgs_iFunc* scriptFunction(const Value& fn, sgs_VarObj*& closure)
{
    closure = nullptr;
    if (fn.type == SGS_VT_FUNC)
        return fn.data.F;
    if (fn.type == SGS_VT_OBJECT && fn.data.O->iface == &ClosureIface
        && closureOf(fn.data.O).func.type == SGS_VT_FUNC) {
        closure = fn.data.O;
        return closureOf(closure).func.data.F;
    }
    return nullptr;
}
inline bool isArray(const Value& v) { return v.type == SGS_VT_OBJECT && v.data.O->iface == &ArrayIface; }
inline bool isDict(const Value& v) { return v.type == SGS_VT_OBJECT && v.data.O->iface == &DictIface; }
inline bool isMap(const Value& v) { return v.type == SGS_VT_OBJECT && v.data.O->iface == &MapIface; }
inline bool isTable(const Value& v) { return isDict(v) || isMap(v); }

// Whether a dict or map in o's meta chain holds "__get_..." (which 0) or "__set_..." (which 1) keys.
inline bool chainHasRoutedKeys(sgs_VarObj* o, int which)
{
    for (sgs_VarObj* m = o->metaobj; m; m = m->metaobj)
        if ((m->iface == &DictIface || m->iface == &MapIface) && tableOf(m).routedKeys(which) > 0)
            return true;
    return false;
}

sgs_VarObj* newArray(sgs_Context* C, const Value* items, size_t n);
// Capacity as scripts see it: exact for a known count, `max(needed, 2 x capacity)` on growth.
void reserveForInsert(ValueArray& a, size_t added);
// An array as if filled one value at a time from empty.
sgs_VarObj* newArrayGrown(sgs_Context* C, const Value* items, size_t n);
sgs_VarObj* newDict(sgs_Context* C);
sgs_VarObj* newMap(sgs_Context* C);
// Cell slots start empty (null) unless `fill` gives each a new null cell.
sgs_VarObj* newClosure(sgs_Context* C, const Value& func, size_t cells, bool fill);
Cell* newCell(const Value& v);
void destroyCell(sgs_Context* C, Cell* c);
sgs_VarObj* newIterator(sgs_Context* C, const Value& v); // null (with the message) if not iterable

} // namespace Brivell::sgs
