// Built-in object types: array, dict, map, closure, event and the container iterators.
#include "sgs/Containers.h"

#include "sgs/Convert.h"
#include "sgs/Heap.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"

#include <bit>

namespace Brivell::sgs {

namespace {

// Defines the interface tables for the engine's built-in array, dict, map, closure, event and
// iterator objects, and the constructors that create them. Arrays keep a ValueArray in the
// object's data and dicts and maps a HashTable; their destruct callbacks release every held value
// and their GC-mark callbacks mark each one, so a container keeps its elements alive. Closures
// store their function and cell pointers inline in the object's own allocation, sized when the
// closure is made. newIterator gives arrays, dicts and maps a separate iterator object that holds
// a reference to its source and records the source's size, and iterGetNext refuses to advance once
// that size has changed. Other objects are iterable only through their own getnext or a TOITER
// conversion.
IterData& iterOf(sgs_VarObj* o) { return *static_cast<IterData*>(o->data); }

int arrayDestruct(sgs_Context* C, sgs_VarObj* o)
{
    auto* v = static_cast<ValueArray*>(o->data);
    if (!v)
        return SGS_SUCCESS;
    // Data is nulled before the elements are released, so any later destruct call on this object
    // stops at the null check above.
    o->data = nullptr;
    for (Value& x : *v)
        release(C, x);
    delete v;
    return SGS_SUCCESS;
}

int arrayGCMark(sgs_Context* C, sgs_VarObj* o)
{
    for (Value& x : arrayOf(o))
        sgs_GCMark(C, &x);
    return SGS_SUCCESS;
}

int tableDestruct(sgs_Context* C, sgs_VarObj* o)
{
    auto* t = static_cast<HashTable*>(o->data);
    if (!t)
        return SGS_SUCCESS;
    o->data = nullptr;
    t->clear(C);
    delete t;
    return SGS_SUCCESS;
}

int tableGCMark(sgs_Context* C, sgs_VarObj* o)
{
    HashTable& t = tableOf(o);
    for (int32_t i = 0; i < t.size(); ++i) {
        sgs_GCMark(C, &t.entry(i).key);
        sgs_GCMark(C, &t.entry(i).value);
    }
    return SGS_SUCCESS;
}

int containerConvert(sgs_Context* C, sgs_VarObj* o, int type)
{
    Value self = makeObj(o);
    if (type == SGS_VT_BOOL) {
        // Truth is a nonzero element count: an empty array is false, a dict with one pair is true.
        size_t n = o->iface == &ArrayIface ? arrayOf(o).size() : size_t(tableOf(o).size());
        sgs_PushBool(C, n != 0);
        return SGS_SUCCESS;
    }
    if (type == SGS_VT_STRING) {
        // Dicts and maps share the braces, so maps get the extra prefix. For example, an array of
        // 1 and 2 becomes "[1,2]" and a dict with a=1 becomes "{a=1}".
        std::string s = o->iface == &MapIface ? "[map]{" : o->iface == &ArrayIface ? "[" : "{";
        auto piece = [&](const Value& v) {
            // Object elements are written as their type name and not converted, so nested or
            // self-containing containers are never recursed into.
            if (v.type == SGS_VT_OBJECT) {
                Value t = typeOfValue(C, v);
                s += strView(t);
                release(C, t);
            } else {
                s += toStdString(C, v);
            }
        };
        if (o->iface == &ArrayIface) {
            ValueArray& a = arrayOf(o);
            for (size_t i = 0; i < a.size(); ++i) {
                if (i)
                    s += ',';
                piece(a[i]);
            }
            s += ']';
        } else {
            HashTable& t = tableOf(o);
            for (int32_t i = 0; i < t.size(); ++i) {
                if (i)
                    s += ',';
                piece(t.entry(i).key);
                s += '=';
                piece(t.entry(i).value);
            }
            s += '}';
        }
        Value str = newString(C, s);
        // newString returns an owned value; the local reference is dropped once the value is on
        // the stack.
        sgs_PushVariable(C, str);
        release(C, str);
        return SGS_SUCCESS;
    }
    if (type == SGS_CONVOP_CLONE) {
        Value c = cloneValue(C, self);
        sgs_PushVariable(C, c);
        release(C, c);
        return SGS_SUCCESS;
    }
    if (type == SGS_CONVOP_TOITER) {
        sgs_VarObj* it = newIterator(C, self);
        Value iv = makeObj(it);
        sgs_PushVariable(C, iv);
        release(C, iv);
        return SGS_SUCCESS;
    }
    // Every other conversion type is reported as unsupported.
    return SGS_ENOTSUP;
}

int closureDestruct(sgs_Context* C, sgs_VarObj* o)
{
    ClosureData& cd = closureOf(o);
    release(C, cd.func);
    uint32_t n = cd.count;
    // The count is zeroed before the cells are released, so a closureGCMark that runs during these
    // releases walks no cells.
    cd.count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Slots left empty by newClosure with fill false are skipped.
        if (Cell* c = cd.cells()[i]) {
            Value cv = makeCell(c);
            release(C, cv);
        }
    }
    return SGS_SUCCESS;
}

int closureGCMark(sgs_Context* C, sgs_VarObj* o)
{
    ClosureData& cd = closureOf(o);
    sgs_GCMark(C, &cd.func);
    for (uint32_t i = 0; i < cd.count; ++i) {
        if (Cell* c = cd.cells()[i]) {
            Value cv = makeCell(c);
            sgs_GCMark(C, &cv);
        }
    }
    return SGS_SUCCESS;
}

int eventConvert(sgs_Context* C, sgs_VarObj* o, int type)
{
    if (type == SGS_VT_BOOL) {
        // An event's data is one bool, its signaled state.
        sgs_PushBool(C, *static_cast<bool*>(o->data));
        return SGS_SUCCESS;
    }
    return SGS_ENOTSUP;
}

int iterDestruct(sgs_Context* C, sgs_VarObj* o)
{
    // Drops the reference to the source that newIterator took.
    Value src = makeObj(iterOf(o).source);
    release(C, src);
    return SGS_SUCCESS;
}

int iterGCMark(sgs_Context* C, sgs_VarObj* o)
{
    sgs_ObjGCMark(C, iterOf(o).source);
    return SGS_SUCCESS;
}

int iterGetNext(sgs_Context* C, sgs_VarObj* o, int flags)
{
    IterData& it = iterOf(o);
    // A flags value of 0 means advance; any other value reads the key and/or value at the current
    // position.
    bool isArr = it.source->iface == &ArrayIface;
    int32_t cur = isArr ? int32_t(arrayOf(it.source).size()) : tableOf(it.source).size();
    if (flags == 0) {
        // Only a change in element count is caught; replacing values in place keeps the size equal
        // and goes unnoticed.
        if (cur != it.size) {
            msg(C, SGS_ERROR, isArr ? "array changed size during iteration" : "failed to advance iterator");
            return SGS_EINVAL;
        }
        ++it.pos;
        // pos starts at -1, so with size 3 the advances reach 0, 1 and 2 and return 1, and the
        // fourth reaches 3 and returns 0.
        return it.pos < it.size ? 1 : 0;
    }
    // Checked against the current size, so a read before the first advance (pos -1) or past the
    // end fails.
    if (it.pos < 0 || it.pos >= cur)
        return SGS_EBOUNDS;
    if (flags & SGS_GETNEXT_KEY) {
        // Array keys are element indices; table keys are the key stored in entry slot pos.
        if (isArr)
            sgs_PushInt(C, it.pos);
        else
            sgs_PushVariable(C, tableOf(it.source).entry(it.pos).key);
    }
    // When both flags are set, the key is pushed before the value.
    if (flags & SGS_GETNEXT_VALUE)
        sgs_PushVariable(
            C, isArr ? arrayOf(it.source)[size_t(it.pos)] : tableOf(it.source).entry(it.pos).value);
    return SGS_SUCCESS;
}

} // namespace

// Dict and map share every callback and differ only by their interface pointer, which
// containerConvert and dumpValue use to tell them apart.
sgs_ObjInterface ArrayIface = {"array", arrayDestruct, arrayGCMark, nullptr, nullptr, containerConvert,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
sgs_ObjInterface DictIface = {"dict", tableDestruct, tableGCMark, nullptr, nullptr, containerConvert, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
sgs_ObjInterface MapIface = {"map", tableDestruct, tableGCMark, nullptr, nullptr, containerConvert, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
sgs_ObjInterface ClosureIface = {"closure", closureDestruct, closureGCMark, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// An event has no destruct or GC-mark callback because its bool holds no references.
sgs_ObjInterface EventIface = {"event", nullptr, nullptr, nullptr, nullptr, eventConvert, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr};
// Both iterator kinds share callbacks; iterGetNext checks the source's interface to pick array or
// table access.
sgs_ObjInterface ArrayIterIface = {"array_iterator", iterDestruct, iterGCMark, nullptr, nullptr, nullptr,
    nullptr, nullptr, iterGetNext, nullptr, nullptr, nullptr, nullptr};
sgs_ObjInterface DictIterIface = {"dict_iterator", iterDestruct, iterGCMark, nullptr, nullptr, nullptr,
    nullptr, nullptr, iterGetNext, nullptr, nullptr, nullptr, nullptr};

sgs_VarObj* newArray(sgs_Context* C, const Value* items, size_t n)
{
    auto* v = new ValueArray(items, items + n);
    // The array takes its own reference to each copied value; the caller keeps its own.
    for (const Value& x : *v)
        acquire(x);
    sgs_VarObj* o = newObject(C, v, &ArrayIface);
    // Every array gets the engine's arrayMeta as its meta-object.
    setMetaObject(C, o, engineOf(C).arrayMeta);
    return o;
}

void reserveForInsert(ValueArray& a, size_t added)
{
    // Example: size 5, capacity 8, adding 4 needs 9, which exceeds 8, so 16 = max(9, 16) is
    // reserved; adding 2 needs 7 and reserves nothing.
    if (a.size() + added > a.capacity())
        a.reserve(std::max(a.size() + added, 2 * a.capacity()));
}

sgs_VarObj* newArrayGrown(sgs_Context* C, const Value* items, size_t n)
{
    sgs_VarObj* o = newArray(C, items, n);
    // Growing one value at a time from empty through reserveForInsert gives capacities 1, 2, 4, 8,
    // so n = 5 gives 8, which is bit_ceil(5); n = 0 stays at 0.
    arrayOf(o).reserve(n ? std::bit_ceil(n) : 0);
    return o;
}

sgs_VarObj* newDict(sgs_Context* C) { return newObject(C, new HashTable(), &DictIface); }
sgs_VarObj* newMap(sgs_Context* C) { return newObject(C, new HashTable(), &MapIface); }

Cell* newCell(const Value& v)
{
    // The cell takes its own reference to v.
    acquire(v);
    return new Cell {1, 0, v};
}

void destroyCell(sgs_Context* C, Cell* c)
{
    release(C, c->value);
    delete c;
}

sgs_VarObj* newClosure(sgs_Context* C, const Value& func, size_t cells, bool fill)
{
    // Extra bytes hold the ClosureData and then one Cell pointer per cell; cells() points just
    // past the ClosureData, into this same allocation.
    sgs_VarObj* o = newObject(C, nullptr, &ClosureIface, sizeof(ClosureData) + cells * sizeof(Cell*));
    auto* cd = new (o->data) ClosureData();
    acquire(func);
    cd->func = func;
    cd->count = uint32_t(cells);
    for (size_t i = 0; i < cells; ++i)
        cd->cells()[i] = fill ? newCell(makeNull()) : nullptr;
    return o;
}

sgs_VarObj* newIterator(sgs_Context* C, const Value& v)
{
    if (v.type != SGS_VT_OBJECT) {
        msg(C, SGS_ERROR, "Variable of type '%s' doesn't have an iterator", typeNameOf(v));
        return nullptr;
    }
    sgs_VarObj* o = v.data.O;
    // Built-in containers get a fresh iterator that references its source (kept alive by the
    // refcount increment), starts before the first element and records the size at this moment.
    if (o->iface == &ArrayIface || o->iface == &DictIface || o->iface == &MapIface) {
        sgs_VarObj* it = newObject(
            C, nullptr, o->iface == &ArrayIface ? &ArrayIterIface : &DictIterIface, sizeof(IterData));
        IterData& d = iterOf(it);
        d.source = o;
        ++o->refcount;
        d.pos = -1;
        d.size = o->iface == &ArrayIface ? int32_t(arrayOf(o).size()) : tableOf(o).size();
        return it;
    }
    // callbacks never run after the destructor: a destroyed object has no iterator
    if (o->iface && o->iface->getnext && !o->destroyed) {
        ++o->refcount; // an iterator iterates itself
        return o;
    }
    if (o->iface && o->iface->convert && !o->destroyed) {
        int before = sgs_StackSize(C);
        // The callback runs with inApi cleared and the saved value is restored afterwards, as
        // convertCallback in Convert.cpp also does.
        int saved = C->inApi;
        C->inApi = 0;
        int r = o->iface->convert(C, o, SGS_CONVOP_TOITER);
        C->inApi = saved;
        // The result is accepted only if the callback succeeded, pushed something, and left an
        // object with getnext on top; the reference is taken before the stack is cut back, so the
        // caller owns one apart from the stack slot.
        if (r >= 0 && sgs_StackSize(C) > before) {
            Value res = sgs_StackItem(C, -1);
            if (res.type == SGS_VT_OBJECT && res.data.O->iface && res.data.O->iface->getnext) {
                ++res.data.O->refcount;
                sgs_SetStackSize(C, before);
                return res.data.O;
            }
        }
        // On any other outcome, whatever the callback pushed is discarded.
        sgs_SetStackSize(C, before);
    }
    msg(C, SGS_ERROR, "Object '%s' doesn't have an iterator", o->iface ? o->iface->name : "object");
    return nullptr;
}

} // namespace Brivell::sgs
