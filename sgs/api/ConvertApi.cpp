// Conversions, type tests and string access for native code.
#include "sgs/Call.h"
#include "sgs/Convert.h"
#include "sgs/Operators.h"

using namespace Brivell::sgs;

namespace {

// Resolves an index relative to the current frame's base (`stackOff`). A negative index counts
// from the top: with 5 items, -1 gives 4, and -6 gives -1, so it returns nullptr. The returned
// pointer aims into `C->stack`. It is good only until the stack changes, which is why callers look
// the slot up again after anything that may grow it.
Value* stackSlot(sgs_Context* C, sgs_StkIdx item)
{
    int32_t n = sgs_StackSize(C);
    int32_t i = item < 0 ? n + item : item;
    if (i < 0 || i >= n)
        return nullptr;
    return &C->stack[size_t(C->stackOff + i)];
}

// Stores the owned `v` into a stack slot, releasing the old value only afterwards: its destructor
// may use the stack and move it.
void replaceItem(sgs_Context* C, Value& slot, const Value& v)
{
    Value old = slot;
    slot = v;
    release(C, old);
}

} // namespace

extern "C" {

// Only the bool conversion takes the context. The int and real conversions ignore it.
sgs_Bool sgs_GetBoolP(sgs_Context* C, sgs_Variable* var) { return toBool(C, *var); }
sgs_Int sgs_GetIntP(sgs_Context*, sgs_Variable* var) { return toInt(*var); }
sgs_Real sgs_GetRealP(sgs_Context*, sgs_Variable* var) { return toReal(*var); }

// Numbers come back as their value cast to a pointer: an int 16 gives the pointer value 16, and a
// real goes through `realToInt` first. A string gives its byte buffer, an object its `data` field,
// and a ptr or thread its own pointer. Every other type gives nullptr.
void* sgs_GetPtrP(sgs_Context*, sgs_Variable* var)
{
    switch (var->type) {
    case SGS_VT_BOOL: return reinterpret_cast<void*>(intptr_t(var->data.B));
    case SGS_VT_INT: return reinterpret_cast<void*>(intptr_t(var->data.I));
    case SGS_VT_REAL: return reinterpret_cast<void*>(intptr_t(realToInt(var->data.R)));
    case SGS_VT_STRING: return var->data.S->bytes();
    case SGS_VT_OBJECT: return var->data.O->data;
    case SGS_VT_PTR: return var->data.P;
    case SGS_VT_THREAD: return var->data.T;
    default: return nullptr;
    }
}

// The stack getters do not check the index. They convert whatever `sgs_OptStackItem` returns for
// it.
sgs_Bool sgs_GetBool(sgs_Context* C, sgs_StkIdx item)
{
    Value v = sgs_OptStackItem(C, item);
    return toBool(C, v);
}
sgs_Int sgs_GetInt(sgs_Context* C, sgs_StkIdx item) { return toInt(sgs_OptStackItem(C, item)); }
sgs_Real sgs_GetReal(sgs_Context* C, sgs_StkIdx item) { return toReal(sgs_OptStackItem(C, item)); }
void* sgs_GetPtr(sgs_Context* C, sgs_StkIdx item)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_GetPtrP(C, &v);
}

// Converts in place. The string is built from the old value before that value is released, and the
// variable then holds the string. The returned bytes stay valid while `var` keeps it. The caller
// must own `var`'s reference, because the old value is released here. `outsize` may be null.
char* sgs_ToStringBufP(sgs_Context* C, sgs_Variable* var, sgs_SizeVal* outsize)
{
    Value s = toStringValue(C, *var);
    release(C, *var);
    *var = s;
    if (outsize)
        *outsize = sgs_SizeVal(s.data.S->size);
    return s.data.S->bytes();
}

char* sgs_ToStringP(sgs_Context* C, sgs_Variable* var) { return sgs_ToStringBufP(C, var, nullptr); }

// An invalid index returns nullptr before any conversion. Afterwards the stack item is replaced by
// its string, and the returned pointer belongs to that item.
char* sgs_ToStringBuf(sgs_Context* C, sgs_StkIdx item, sgs_SizeVal* outsize)
{
    if (!stackSlot(C, item))
        return nullptr;
    Value s = toStringValue(C, *stackSlot(C, item));
    replaceItem(C, *stackSlot(C, item), s); // the conversion may have moved the stack
    if (outsize)
        *outsize = sgs_SizeVal(s.data.S->size);
    return s.data.S->bytes();
}

char* sgs_ToString(sgs_Context* C, sgs_StkIdx item) { return sgs_ToStringBuf(C, item, nullptr); }

// Objects are not converted through `toStringValue`. They are replaced by a string of their
// interface name, or "object" when there is none. The replacement is permanent, and every other
// type goes through `sgs_ToString`.
char* sgs_ToStringFast(sgs_Context* C, sgs_StkIdx item)
{
    Value* slot = stackSlot(C, item);
    if (!slot)
        return nullptr;
    if (slot->type == SGS_VT_OBJECT) {
        Value t = newString(
            C, slot->data.O->iface && slot->data.O->iface->name ? slot->data.O->iface->name : "object");
        replaceItem(C, *slot, t);
        return t.data.S->bytes();
    }
    return sgs_ToString(C, item);
}

void sgs_TypeOf(sgs_Context* C, sgs_Variable var) { C->stack.push_back(typeOfValue(C, var)); }

void sgs_DumpVar(sgs_Context* C, sgs_Variable var, int maxdepth)
{
    std::string s = dumpValue(C, var, maxdepth);
    C->stack.push_back(newString(C, s));
}

// A result of 2 from `compareValues` is folded into 1. Every other result passes through
// unchanged.
int sgs_Compare(sgs_Context* C, sgs_Variable* v1, sgs_Variable* v2)
{
    int r = compareValues(C, *v1, *v2);
    return r == 2 ? 1 : r;
}

// Objects must also share an interface. Two dicts match, but a dict and an array do not.
SGSBOOL sgs_EqualTypes(sgs_Variable* v1, sgs_Variable* v2)
{
    return v1->type == v2->type && (v1->type != SGS_VT_OBJECT || v1->data.O->iface == v2->data.O->iface);
}

SGSBOOL sgs_IsCallableP(sgs_Variable* var) { return isCallable(*var); }
SGSBOOL sgs_IsCallable(sgs_Context* C, sgs_StkIdx item) { return isCallable(sgs_OptStackItem(C, item)); }

void sgs_CloneItem(sgs_Context* C, sgs_Variable var) { C->stack.push_back(cloneValue(C, var)); }

// Joins the top `args` items of the frame into one string that replaces them. A negative count, or
// one above the frame size, does nothing. A count of 0 pushes the concatenation of nothing.
void sgs_StringConcat(sgs_Context* C, sgs_StkIdx args)
{
    if (args < 0 || args > sgs_StackSize(C))
        return;
    size_t first = C->stack.size() - size_t(args);
    // The items are copied out, so `concatValues` reads a separate buffer rather than pointers
    // into the stack.
    std::vector<Value> items(C->stack.begin() + long(first), C->stack.end());
    Value s = concatValues(C, items.data(), args);
    trimStack(C, first);
    C->stack.push_back(s);
}

// These accessors never convert: a non-string gives nullptr, size 0 or hash 0.
char* sgs_GetStringPtrP(sgs_Variable* var)
{
    return var->type == SGS_VT_STRING ? var->data.S->bytes() : nullptr;
}
sgs_SizeVal sgs_GetStringSizeP(sgs_Variable* var)
{
    return var->type == SGS_VT_STRING ? sgs_SizeVal(var->data.S->size) : 0;
}
uint32_t sgs_GetStringHashP(sgs_Variable* var)
{
    return var->type == SGS_VT_STRING ? strHostHash(var->data.S) : 0;
}
char* sgs_GetStringPtr(sgs_Context* C, sgs_StkIdx item)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_GetStringPtrP(&v);
}
sgs_SizeVal sgs_GetStringSize(sgs_Context* C, sgs_StkIdx item)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_GetStringSizeP(&v);
}

// Rejects null, strings, every function kind, pointers and threads, so even the string "true"
// fails. Other types, such as bool, int, real and objects, convert through `toBool`. `out` may be
// null, which only tests the value.
SGSBOOL sgs_ParseBoolP(sgs_Context* C, sgs_Variable* var, sgs_Bool* out)
{
    uint32_t t = var->type;
    if (t == SGS_VT_NULL || t == SGS_VT_STRING || t == SGS_VT_FUNC || t == SGS_VT_CFUNC || t == SGS_VT_PTR
        || t == SGS_VT_THREAD || t == SGS_VT_DFUNC)
        return 0;
    if (out)
        *out = toBool(C, *var);
    return 1;
}

// On failure `out` is left untouched.
SGSBOOL sgs_ParseIntP(sgs_Context*, sgs_Variable* var, sgs_Int* out)
{
    int64_t v;
    if (!parseIntValue(*var, v))
        return 0;
    if (out)
        *out = v;
    return 1;
}

SGSBOOL sgs_ParseRealP(sgs_Context*, sgs_Variable* var, sgs_Real* out)
{
    double v;
    if (!parseRealValue(*var, v))
        return 0;
    if (out)
        *out = v;
    return 1;
}

// Unlike `sgs_ParseBoolP`, this accepts strings and numbers. On success it replaces `*var` with
// its string form, releasing the old value.
SGSBOOL sgs_ParseStringP(sgs_Context* C, sgs_Variable* var, char** out, sgs_SizeVal* size)
{
    uint32_t t = var->type;
    if (t == SGS_VT_NULL || t == SGS_VT_FUNC || t == SGS_VT_CFUNC || t == SGS_VT_PTR || t == SGS_VT_THREAD
        || t == SGS_VT_DFUNC)
        return 0;
    char* p = sgs_ToStringBufP(C, var, size);
    if (out)
        *out = p;
    return 1;
}

// Null is accepted and yields nullptr, so 1 here does not mean a pointer was present.
SGSBOOL sgs_ParsePtrP(sgs_Context*, sgs_Variable* var, void** out)
{
    if (var->type != SGS_VT_NULL && var->type != SGS_VT_PTR)
        return 0;
    if (out)
        *out = var->type == SGS_VT_PTR ? var->data.P : nullptr;
    return 1;
}

// The item is read before the index is checked. An invalid index returns 0 without parsing.
SGSBOOL sgs_ParseBool(sgs_Context* C, sgs_StkIdx item, sgs_Bool* out)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_IsValidIndex(C, item) && sgs_ParseBoolP(C, &v, out);
}
SGSBOOL sgs_ParseInt(sgs_Context* C, sgs_StkIdx item, sgs_Int* out)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_IsValidIndex(C, item) && sgs_ParseIntP(C, &v, out);
}
SGSBOOL sgs_ParseReal(sgs_Context* C, sgs_StkIdx item, sgs_Real* out)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_IsValidIndex(C, item) && sgs_ParseRealP(C, &v, out);
}
// Works on the slot itself, so the conversion replaces the stack item. The returned bytes live as
// long as that item.
SGSBOOL sgs_ParseString(sgs_Context* C, sgs_StkIdx item, char** out, sgs_SizeVal* size)
{
    Value* slot = stackSlot(C, item);
    if (!slot)
        return 0;
    uint32_t t = slot->type;
    if (t == SGS_VT_NULL || t == SGS_VT_FUNC || t == SGS_VT_CFUNC || t == SGS_VT_PTR || t == SGS_VT_THREAD
        || t == SGS_VT_DFUNC)
        return 0;
    char* p = sgs_ToStringBuf(C, item, size);
    if (out)
        *out = p;
    return 1;
}
SGSBOOL sgs_ParsePtr(sgs_Context* C, sgs_StkIdx item, void** out)
{
    Value v = sgs_OptStackItem(C, item);
    return sgs_IsValidIndex(C, item) && sgs_ParsePtrP(C, &v, out);
}

// Accepts an object with interface `iface`, or any object when `iface` is null. A null value is
// accepted unless `strict`, and stores nullptr. `*objptr` must be null or an owned reference,
// because it is released. The new reference is taken first, so passing the object `*objptr`
// already holds leaves its count unchanged instead of freeing it.
SGSBOOL sgs_ParseObjectPtr(
    sgs_Context* C, sgs_StkIdx item, sgs_ObjInterface* iface, sgs_VarObj** objptr, int strict)
{
    Value v = sgs_OptStackItem(C, item);
    sgs_VarObj* found = nullptr;
    if (v.type == SGS_VT_OBJECT && (!iface || v.data.O->iface == iface))
        found = v.data.O;
    else if (strict || v.type != SGS_VT_NULL)
        return 0;
    if (found)
        ++found->refcount;
    if (*objptr)
        sgs_ObjRelease(C, *objptr);
    *objptr = found;
    return 1;
}

} // extern "C"
