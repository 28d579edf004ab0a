// Objects, interfaces, index access and containers for native code.
#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Context.h"
#include "sgs/Convert.h"
#include "sgs/Heap.h"
#include "sgs/Index.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"

using namespace Brivell::sgs;

namespace {

// Hands over the caller's reference without acquiring: the value goes into *out when out is
// non-null, otherwise it is pushed onto the stack.
void storeOrPush(sgs_Context* C, sgs_Variable* out, const Value& owned)
{
    if (out)
        *out = owned;
    else
        C->stack.push_back(owned);
}

// Checks that the current window holds at least n items. A negative n is rejected too, so callers
// may cast n to size_t afterwards. For example, n = 3 with only 2 items gives a message and false.
bool topItems(sgs_Context* C, const char* fn, sgs_SizeVal n)
{
    if (n < 0 || sgs_StackSize(C) < n) {
        msg(C, SGS_APIERR, "%s: not enough items on stack (need at least %d, got %d)", fn, n,
            sgs_StackSize(C));
        return false;
    }
    return true;
}

// An object whose interface iterates and whose destructor has not run.
bool isIterator(const Value& v)
{
    // The destroyed check keeps getnext from being called on an object whose destructor has
    // already run.
    return v.type == SGS_VT_OBJECT && v.data.O->iface && v.data.O->iface->getnext && !v.data.O->destroyed;
}

bool inherits(const sgs_ObjInterface* have, const sgs_ObjInterface* want)
{
    // Walks the parent chain from have, counting have itself as a match. For example, with C whose
    // parent is B whose parent is A, inherits(C, A) is true on the third step and inherits(A, C)
    // is false. The cap of 64 steps ends a cyclic chain, and a deeper chain reports false.
    for (int guard = 0; have && guard < 64; have = have->parent, ++guard)
        if (have == want)
            return true;
    return false;
}

} // namespace

extern "C" {

void sgs_CreateObject(sgs_Context* C, sgs_Variable* out, void* data, sgs_ObjInterface* iface)
{
    storeOrPush(C, out, makeObj(newObject(C, data, iface)));
}

void* sgs_CreateObjectIPA(sgs_Context* C, sgs_Variable* out, uint32_t added, sgs_ObjInterface* iface)
{
    // A request of 0 is passed as 1. The returned o->data is the storage that newObject allocated,
    // for the caller to fill.
    sgs_VarObj* o = newObject(C, nullptr, iface, added ? added : 1);
    storeOrPush(C, out, makeObj(o));
    return o->data;
}

void* sgs_GetObjectDataP(sgs_Variable* var)
{
    return var->type == SGS_VT_OBJECT ? var->data.O->data : nullptr;
}
// The stack-index variants read through sgs_OptStackItem, so an invalid index becomes null and
// yields nullptr without a message.
void* sgs_GetObjectData(sgs_Context* C, sgs_StkIdx item)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_GetObjectDataP(&v);
}
void sgs_SetObjectDataP(sgs_Variable* var, void* data)
{
    if (var->type == SGS_VT_OBJECT)
        var->data.O->data = data;
}
void sgs_SetObjectData(sgs_Context* C, sgs_StkIdx item, void* data)
{
    // Only the pointed-to sgs_VarObj is written, so going through a copy still changes the stack
    // item's object. Non-object items are ignored.
    Value v = sgs_OptStackItem(C, item);
    sgs_SetObjectDataP(&v, data);
}
sgs_ObjInterface* sgs_GetObjectIfaceP(sgs_Variable* var)
{
    return var->type == SGS_VT_OBJECT ? var->data.O->iface : nullptr;
}
sgs_ObjInterface* sgs_GetObjectIface(sgs_Context* C, sgs_StkIdx item)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_GetObjectIfaceP(&v);
}
void sgs_SetObjectIfaceP(sgs_Variable* var, sgs_ObjInterface* iface)
{
    if (var->type == SGS_VT_OBJECT)
        var->data.O->iface = iface;
}
void sgs_SetObjectIface(sgs_Context* C, sgs_StkIdx item, sgs_ObjInterface* iface)
{
    Value v = sgs_OptStackItem(C, item);
    sgs_SetObjectIfaceP(&v, iface);
}
sgs_VarObj* sgs_GetObjectStructP(sgs_Variable* var)
{
    return var->type == SGS_VT_OBJECT ? var->data.O : nullptr;
}
sgs_VarObj* sgs_GetObjectStruct(sgs_Context* C, sgs_StkIdx item)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_GetObjectStructP(&v);
}

SGSBOOL sgs_ObjSetMetaObj(sgs_Context* C, sgs_VarObj* obj, sgs_VarObj* metaobj)
{
    return setMetaObject(C, obj, metaobj);
}
sgs_VarObj* sgs_ObjGetMetaObj(sgs_VarObj* obj) { return obj->metaobj; }
// Any nonzero value is stored as 1.
void sgs_ObjSetMetaMethodEnable(sgs_VarObj* obj, SGSBOOL enable) { obj->mm_enable = enable ? 1 : 0; }
SGSBOOL sgs_ObjGetMetaMethodEnable(sgs_VarObj* obj) { return obj->mm_enable; }

SGSRESULT sgs_ObjCallDtor(sgs_Context* C, sgs_VarObj* obj)
{
    // A false result from callDestructor is reported as SGS_EINPROC.
    return callDestructor(C, obj) ? SGS_SUCCESS : SGS_EINPROC;
}

SGSBOOL sgs_RegisterType(sgs_Context* C, const char* name, sgs_ObjInterface* iface)
{
    if (!iface) {
        msg(C, SGS_APIERR, "sgs_RegisterType: cannot register NULL interface");
        return 0;
    }
    // emplace never overwrites: registering a name that is already taken returns 0 and keeps the
    // first interface.
    return engineOf(C).types.emplace(name, iface).second;
}

// Returns 1 only when a name was actually removed.
SGSBOOL sgs_UnregisterType(sgs_Context* C, const char* name) { return engineOf(C).types.erase(name) > 0; }

sgs_ObjInterface* sgs_FindType(sgs_Context* C, const char* name)
{
    auto& t = engineOf(C).types;
    auto it = t.find(name);
    return it == t.end() ? nullptr : it->second;
}

SGSBOOL sgs_IsObjectP(sgs_Variable* var, sgs_ObjInterface* iface)
{
    // Requires an exact interface match, so derived interfaces fail here; the Inh variants follow
    // the parent chain instead.
    return var->type == SGS_VT_OBJECT && var->data.O->iface == iface;
}
SGSBOOL sgs_IsObject(sgs_Context* C, sgs_StkIdx item, sgs_ObjInterface* iface)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_IsObjectP(&v, iface);
}
SGSBOOL sgs_IsObjectInhP(sgs_Variable* var, sgs_ObjInterface* iface)
{
    return var->type == SGS_VT_OBJECT && inherits(var->data.O->iface, iface);
}
SGSBOOL sgs_IsObjectInh(sgs_Context* C, sgs_StkIdx item, sgs_ObjInterface* iface)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_IsObjectInhP(&v, iface);
}
SGSBOOL sgs_IsType(sgs_Context* C, sgs_StkIdx item, const char* type)
{
    // An unregistered type name yields false rather than an error.
    sgs_ObjInterface* iface = sgs_FindType(C, type);
    return iface && sgs_IsObject(C, item, iface);
}

// ---- index access ----

SGSBOOL sgs_GetIndex(sgs_Context* C, sgs_Variable obj, sgs_Variable idx, sgs_Variable* out, int isprop)
{
    ApiScope api(C);
    // out is dereferenced, so it must be non-null.
    return getIndex(C, obj, idx, *out, isprop != 0);
}

SGSBOOL sgs_SetIndex(sgs_Context* C, sgs_Variable obj, sgs_Variable idx, sgs_Variable val, int isprop)
{
    ApiScope api(C);
    return setIndex(C, obj, idx, val, isprop != 0);
}

SGSBOOL sgs_PushIndex(sgs_Context* C, sgs_Variable obj, sgs_Variable idx, int isprop)
{
    Value out;
    SGSBOOL r = sgs_GetIndex(C, obj, idx, &out, isprop);
    // The result is pushed even when the lookup fails, so the stack always grows by exactly one.
    C->stack.push_back(out);
    return r;
}

SGSBOOL sgs_PushProperty(sgs_Context* C, sgs_Variable obj, const char* prop)
{
    // The temporary key string is released once the lookup is done.
    Value k = newString(C, prop);
    SGSBOOL r = sgs_PushIndex(C, obj, k, 1);
    release(C, k);
    return r;
}

SGSBOOL sgs_SetProperty(sgs_Context* C, sgs_Variable obj, const char* prop, sgs_Variable val)
{
    Value k = newString(C, prop);
    SGSBOOL r = sgs_SetIndex(C, obj, k, val, 1);
    release(C, k);
    return r;
}

SGSBOOL sgs_PushNumIndex(sgs_Context* C, sgs_Variable obj, sgs_Int idx)
{
    return sgs_PushIndex(C, obj, makeInt(idx), 0);
}

SGSBOOL sgs_SetNumIndex(sgs_Context* C, sgs_Variable obj, sgs_Int idx, sgs_Variable val)
{
    return sgs_SetIndex(C, obj, makeInt(idx), val, 0);
}

// ---- containers ----

void sgs_CreateArray(sgs_Context* C, sgs_Variable* out, sgs_SizeVal numitems)
{
    if (!topItems(C, "sgs_CreateArray", numitems))
        return;
    // Index of the lowest of the numitems topmost items. With a stack size of 5 and numitems 2,
    // first is 3.
    size_t first = C->stack.size() - size_t(numitems);
    // The array is built from the items while they are still on the stack, before trimStack pops
    // them.
    sgs_VarObj* a = newArray(C, C->stack.data() + first, size_t(numitems));
    trimStack(C, first);
    storeOrPush(C, out, makeObj(a));
}

static void createTable(sgs_Context* C, sgs_Variable* out, sgs_SizeVal numitems, bool isMap)
{
    const char* fn = isMap ? "sgs_CreateMap" : "sgs_CreateDict";
    // An odd count is caught here, negative odd counts included; a negative even count is caught
    // by topItems.
    if (numitems % 2 != 0) {
        msg(C, SGS_APIERR, "%s: specified item count not even (multiple of 2 required, got %d)", fn,
            numitems);
        return;
    }
    if (!topItems(C, fn, numitems))
        return;
    size_t first = C->stack.size() - size_t(numitems);
    sgs_VarObj* o = isMap ? newMap(C) : newDict(C);
    Value ov = makeObj(o);
    // Pairs are read from the bottom up, key then value. For example, k1 v1 k2 v2 becomes
    // setIndex(k1, v1) followed by setIndex(k2, v2).
    for (size_t i = first; i + 1 < C->stack.size(); i += 2)
        setIndex(C, ov, C->stack[i], C->stack[i + 1], false);
    trimStack(C, first);
    storeOrPush(C, out, ov);
}

void sgs_CreateDict(sgs_Context* C, sgs_Variable* out, sgs_SizeVal numitems)
{
    createTable(C, out, numitems, false);
}
void sgs_CreateMap(sgs_Context* C, sgs_Variable* out, sgs_SizeVal numitems)
{
    createTable(C, out, numitems, true);
}

SGSBOOL sgs_IsArray(sgs_Variable var) { return isArray(var); }
SGSBOOL sgs_IsDict(sgs_Variable var) { return isDict(var); }
SGSBOOL sgs_IsMap(sgs_Variable var) { return isMap(var); }
sgs_SizeVal sgs_ArraySize(sgs_Variable var)
{
    // -1 marks a non-array, which keeps it distinct from an empty array's 0.
    return isArray(var) ? sgs_SizeVal(arrayOf(var.data.O).size()) : -1;
}

void sgs_ArrayPush(sgs_Context* C, sgs_Variable var, sgs_SizeVal count)
{
    if (!isArray(var)) {
        msg(C, SGS_APIERR, "sgs_ArrayPush: variable is not an array");
        return;
    }
    if (!topItems(C, "sgs_ArrayPush", count))
        return;
    ValueArray& a = arrayOf(var.data.O);
    size_t first = C->stack.size() - size_t(count);
    for (size_t i = first; i < C->stack.size(); ++i) {
        // Each item is acquired so the array holds its own reference, independent of the stack
        // copy that trimStack removes.
        acquire(C->stack[i]);
        a.push_back(C->stack[i]);
    }
    trimStack(C, first);
}

void sgs_ArrayPop(sgs_Context* C, sgs_Variable var, sgs_SizeVal count, SGSBOOL ret)
{
    // The count is validated up front so that first cannot underflow. A count of 0 does nothing.
    if (!isArray(var) || count < 0 || size_t(count) > arrayOf(var.data.O).size()) {
        msg(C, SGS_APIERR, "sgs_ArrayPop: invalid array or count");
        return;
    }
    ValueArray& a = arrayOf(var.data.O);
    size_t first = a.size() - size_t(count);
    // The values are copied out and the array is shrunk before any release, so code run by a
    // release sees the array already shortened. With ret, the array's references move onto the
    // stack without an extra acquire.
    std::vector<Value> taken(a.begin() + long(first), a.end());
    a.resize(first);
    for (Value& v : taken) {
        if (ret)
            C->stack.push_back(v);
        else
            release(C, v);
    }
}

void sgs_ArrayErase(sgs_Context* C, sgs_Variable var, sgs_SizeVal at, sgs_SizeVal count)
{
    if (!isArray(var) || at < 0 || count < 0 || size_t(at) + size_t(count) > arrayOf(var.data.O).size()) {
        msg(C, SGS_APIERR, "sgs_ArrayErase: invalid array or range");
        return;
    }
    ValueArray& a = arrayOf(var.data.O);
    // Same order as in sgs_ArrayPop: detach the range first, release afterwards.
    std::vector<Value> taken(a.begin() + at, a.begin() + at + count);
    a.erase(a.begin() + at, a.begin() + at + count);
    for (Value& v : taken)
        release(C, v);
}

sgs_SizeVal sgs_ArrayFind(sgs_Context* C, sgs_Variable var, sgs_Variable what)
{
    if (!isArray(var))
        return -1;
    ValueArray& a = arrayOf(var.data.O);
    for (size_t i = 0; i < a.size(); ++i)
        if (compareValues(C, a[i], what) == 0)
            return sgs_SizeVal(i);
    return -1;
}

sgs_SizeVal sgs_ArrayRemove(sgs_Context* C, sgs_Variable var, sgs_Variable what, SGSBOOL all)
{
    if (!isArray(var))
        return 0;
    sgs_SizeVal removed = 0;
    // Each pass rescans from the start. For example, [1, 2, 1] with what = 1 and all set erases
    // index 0, then index 1, then finds nothing and returns 2.
    for (;;) {
        sgs_SizeVal i = sgs_ArrayFind(C, var, what);
        if (i < 0)
            break;
        sgs_ArrayErase(C, var, i, 1);
        ++removed;
        if (!all)
            break;
    }
    return removed;
}

SGSBOOL sgs_Unset(sgs_Context* C, sgs_Variable var, sgs_Variable key)
{
    // Map keys are used as given. Dict keys are first converted to a string value, so a non-string
    // key removes the entry stored under its string form.
    if (isMap(var))
        return tableOf(var.data.O).remove(C, key);
    if (!isDict(var))
        return 0;
    Value ks = toStringValue(C, key);
    bool r = tableOf(var.data.O).remove(C, ks);
    release(C, ks);
    return r;
}

// ---- iterators ----

SGSBOOL sgs_CreateIterator(sgs_Context* C, sgs_Variable* out, sgs_Variable var)
{
    sgs_VarObj* it = newIterator(C, var);
    // On failure a null is still stored or pushed, so the output slot is always filled.
    Value v = it ? makeObj(it) : makeNull();
    storeOrPush(C, out, v);
    return it != nullptr;
}

SGSBOOL sgs_PushIterator(sgs_Context* C, sgs_Variable var) { return sgs_CreateIterator(C, nullptr, var); }

int sgs_IterAdvance(sgs_Context* C, sgs_Variable var)
{
    if (!isIterator(var))
        return SGS_EINVAL;
    // Flags of 0 ask getnext to advance, and its return code is passed back unchanged.
    return var.data.O->iface->getnext(C, var.data.O, 0);
}

void sgs_IterPushData(sgs_Context* C, sgs_Variable var, int key, int value)
{
    if (!isIterator(var))
        return;
    int flags = (key ? SGS_GETNEXT_KEY : 0) | (value ? SGS_GETNEXT_VALUE : 0);
    // With neither key nor value requested, getnext is not called and nothing is pushed.
    if (flags)
        var.data.O->iface->getnext(C, var.data.O, flags);
}

void sgs_IterGetData(sgs_Context* C, sgs_Variable var, sgs_Variable* key, sgs_Variable* value)
{
    size_t before = C->stack.size();
    sgs_IterPushData(C, var, key != nullptr, value != nullptr);
    // The values pushed after before are read key first, then value; a missing item becomes null.
    // Each output is acquired so that it survives trimStack removing the stack copies.
    size_t at = before;
    if (key) {
        *key = at < C->stack.size() ? C->stack[at++] : makeNull();
        acquire(*key);
    }
    if (value) {
        *value = at < C->stack.size() ? C->stack[at] : makeNull();
        acquire(*value);
    }
    trimStack(C, before);
}

} // extern "C"
