// The value stack as the host and native functions see it: a window starting at the current
// native frame's arguments (the whole stack at host level).
#include "sgs/Call.h"
#include "sgs/Convert.h"
#include "sgs/Messages.h"

using namespace Brivell::sgs;

namespace {

// Size of the visible window. For example, a stack of 10 with stackOff 7 gives 3.
int32_t windowSize(sgs_Context* C) { return int32_t(C->stack.size()) - C->stackOff; }

// Negative items count from the top. With n = 3, -1 maps to 2 and then to stackOff + 2, while 3
// and -4 are out of range.
bool absIndex(sgs_Context* C, sgs_StkIdx item, int32_t& out)
{
    int32_t n = windowSize(C);
    int32_t i = item < 0 ? n + item : item;
    if (i < 0 || i >= n)
        return false;
    out = C->stackOff + i;
    return true;
}

// push acquires, for values whose reference the caller keeps; pushOwned hands over the caller's
// reference without acquiring.
void push(sgs_Context* C, const Value& v)
{
    acquire(v);
    C->stack.push_back(v);
}

void pushOwned(sgs_Context* C, const Value& v) { C->stack.push_back(v); }

} // namespace

extern "C" {

sgs_StkIdx sgs_StackSize(sgs_Context* C) { return windowSize(C); }

void sgs_SetStackSize(sgs_Context* C, sgs_StkIdx size)
{
    if (size < 0) {
        msg(C, SGS_APIERR, "sgs_SetStackSize: size (%d) cannot be negative", size);
        return;
    }
    // target is an absolute size. Shrinking goes through trimStack, and growing fills with
    // default-constructed values.
    size_t target = size_t(C->stackOff) + size_t(size);
    if (target < C->stack.size())
        trimStack(C, target);
    else
        C->stack.resize(target);
}

void sgs_SetDeltaSize(sgs_Context* C, sgs_StkIdx delta)
{
    // The result is clamped at 0, so a negative delta larger than the window empties it instead of
    // raising an error.
    int32_t n = windowSize(C) + delta;
    sgs_SetStackSize(C, n < 0 ? 0 : n);
}

void sgs_Pop(sgs_Context* C, sgs_StkIdx count)
{
    if (count < 0 || count > windowSize(C)) {
        msg(C, SGS_APIERR, "sgs_Pop: invalid count - %d (stack size = %d)", count, windowSize(C));
        return;
    }
    // count is checked against the window, so it never pops below the current frame.
    trimStack(C, C->stack.size() - size_t(count));
}

void sgs_PopSkip(sgs_Context* C, sgs_StkIdx count, sgs_StkIdx skip)
{
    if (count < 0 || skip < 0 || count + skip > windowSize(C)) {
        msg(C, SGS_APIERR, "sgs_PopSkip: invalid count - %d (stack size = %d)", count, windowSize(C));
        return;
    }
    // The top skip items are kept. For example, window [a b c d] with count 2 and skip 1 removes b
    // and c, leaving a d.
    size_t end = C->stack.size() - size_t(skip);
    size_t begin = end - size_t(count);
    // taken off first: destructors run by the releases may use the stack
    std::vector<Value> taken(C->stack.begin() + long(begin), C->stack.begin() + long(end));
    C->stack.erase(C->stack.begin() + long(begin), C->stack.begin() + long(end));
    for (Value& v : taken)
        release(C, v);
}

// Unlike absIndex, nothing is range-checked: with 3 items, -1 gives 2, and out-of-range values
// pass through relative to the window.
sgs_StkIdx sgs_AbsIndex(sgs_Context* C, sgs_StkIdx item) { return item < 0 ? windowSize(C) + item : item; }

SGSBOOL sgs_IsValidIndex(sgs_Context* C, sgs_StkIdx item)
{
    int32_t i;
    return absIndex(C, item, i);
}

void sgs_PushNull(sgs_Context* C) { pushOwned(C, makeNull()); }

void sgs_PushNulls(sgs_Context* C, int count)
{
    // A count of zero or less is ignored.
    if (count > 0)
        C->stack.resize(C->stack.size() + size_t(count));
}

void sgs_PushBool(sgs_Context* C, sgs_Bool value) { pushOwned(C, makeBool(value != 0)); }
void sgs_PushInt(sgs_Context* C, sgs_Int value) { pushOwned(C, makeInt(value)); }
void sgs_PushReal(sgs_Context* C, sgs_Real value) { pushOwned(C, makeReal(value)); }
// A null str is pushed as an empty string.
void sgs_PushString(sgs_Context* C, const char* str) { pushOwned(C, newString(C, str ? str : "")); }

void sgs_PushStringBuf(sgs_Context* C, const char* str, sgs_SizeVal size)
{
    // A size of zero or less yields an empty string, and str is not read.
    pushOwned(C, newString(C, std::string_view(str, size > 0 ? size_t(size) : 0)));
}

void sgs_PushCFunc(sgs_Context* C, sgs_CFunc func) { pushOwned(C, makeCFunc(func)); }
void sgs_PushPtr(sgs_Context* C, void* ptr) { pushOwned(C, makePtr(ptr)); }
// Object, thread and variable pushes acquire because the caller keeps its own reference;
// primitives and new strings are pushed as owned.
void sgs_PushObjectPtr(sgs_Context* C, sgs_VarObj* obj) { push(C, makeObj(obj)); }
void sgs_PushThreadPtr(sgs_Context* C, sgs_Context* T) { push(C, makeThread(T)); }
void sgs_PushVariable(sgs_Context* C, sgs_Variable var) { push(C, var); }

// An invalid item makes sgs_StackItem report an error, and null is pushed.
void sgs_PushItem(sgs_Context* C, sgs_StkIdx item) { push(C, sgs_StackItem(C, item)); }

// Returns the value without acquiring it; sgs_OptStackItem is the silent variant.
sgs_Variable sgs_StackItem(sgs_Context* C, sgs_StkIdx item)
{
    int32_t i;
    if (!absIndex(C, item, i)) {
        msg(C, SGS_ERROR, "invalid stack index - %d (abs = %d, stack size = %d)", item, sgs_AbsIndex(C, item),
            windowSize(C));
        return makeNull();
    }
    return C->stack[size_t(i)];
}

sgs_Variable sgs_OptStackItem(sgs_Context* C, sgs_StkIdx item)
{
    int32_t i;
    return absIndex(C, item, i) ? C->stack[size_t(i)] : makeNull();
}

SGSBOOL sgs_GetStackItem(sgs_Context* C, sgs_StkIdx item, sgs_Variable* out)
{
    int32_t i;
    if (!absIndex(C, item, i)) {
        *out = makeNull();
        return 0;
    }
    *out = C->stack[size_t(i)];
    // The copy is acquired, so the caller must release it.
    acquire(*out);
    return 1;
}

void sgs_StoreVariable(sgs_Context* C, sgs_Variable* out)
{
    // Pops the top value without releasing it, moving its reference into *out. An empty window
    // gives null.
    if (windowSize(C) <= 0) {
        *out = makeNull();
        return;
    }
    *out = C->stack.back();
    C->stack.pop_back();
}

void sgs_SetStackItem(sgs_Context* C, sgs_StkIdx item, sgs_Variable var)
{
    int32_t i;
    if (!absIndex(C, item, i)) {
        msg(C, SGS_ERROR, "invalid stack index - %d (abs = %d, stack size = %d)", item, sgs_AbsIndex(C, item),
            windowSize(C));
        return;
    }
    assign(C, C->stack[size_t(i)], var);
}

void sgs_InsertVariable(sgs_Context* C, sgs_StkIdx pos, sgs_Variable var)
{
    int32_t n = windowSize(C);
    // Negative positions count from one past the top. With n = 3, -1 gives 3 (append) and 0
    // inserts at the bottom of the window.
    int32_t p = pos < 0 ? n + 1 + pos : pos;
    if (p < 0 || p > n) {
        msg(C, SGS_ERROR, "sgs_InsertVariable: invalid index - %d (stack size = %d)", pos, n);
        return;
    }
    acquire(var);
    C->stack.insert(C->stack.begin() + C->stackOff + p, var);
}

uint32_t sgs_ItemType(sgs_Context* C, sgs_StkIdx item) { return sgs_OptStackItem(C, item).type; }

void sgs_Acquire(sgs_Context*, sgs_Variable* var) { acquire(*var); }

void sgs_Release(sgs_Context* C, sgs_Variable* var) { release(C, *var); }

void sgs_Assign(sgs_Context* C, sgs_Variable* to, sgs_Variable* from) { assign(C, *to, *from); }

void sgs_ObjAcquire(sgs_Context*, sgs_VarObj* obj) { ++obj->refcount; }

void sgs_ObjRelease(sgs_Context* C, sgs_VarObj* obj)
{
    // Releasing through a temporary value drops one reference and lets release handle the count
    // reaching zero.
    Value v = makeObj(obj);
    release(C, v);
}

sgs_Variable sgs_MakeNull(void) { return makeNull(); }
sgs_Variable sgs_MakeBool(sgs_Bool value) { return makeBool(value != 0); }
sgs_Variable sgs_MakeInt(sgs_Int value) { return makeInt(value); }
sgs_Variable sgs_MakeReal(sgs_Real value) { return makeReal(value); }
sgs_Variable sgs_MakeCFunc(sgs_CFunc func) { return makeCFunc(func); }
sgs_Variable sgs_MakePtr(void* ptr) { return makePtr(ptr); }
// Takes no reference, unlike sgs_InitObjectPtr, which increments refcount.
sgs_Variable sgs_MakeObjPtrNoRef(sgs_VarObj* obj) { return makeObj(obj); }

void sgs_InitString(sgs_Context* C, sgs_Variable* out, const char* str)
{
    *out = newString(C, str ? str : "");
}

void sgs_InitStringBuf(sgs_Context* C, sgs_Variable* out, const char* str, sgs_SizeVal size)
{
    *out = newString(C, std::string_view(str, size > 0 ? size_t(size) : 0));
}

void sgs_InitObjectPtr(sgs_Variable* out, sgs_VarObj* obj)
{
    *out = makeObj(obj);
    ++obj->refcount;
}

void sgs_InitThreadPtr(sgs_Variable* out, sgs_Context* T)
{
    *out = makeThread(T);
    ++T->refcount;
}

} // extern "C"
