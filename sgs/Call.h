// The call protocol shared by the VM and native callers (Call.cpp), and the VM loop (VM.cpp).
#pragma once

#include "sgs/Engine.h"

#include <cstdint>

namespace Brivell::sgs {

// Calls [callee][this][args...] at the top of the stack; leaves the results there (count returned).
int callOnStack(sgs_Context* C, int args, bool gotThis, int expect);
// Calls fn with `thisv` and args, expecting one result (owned in `out`); false if the call failed.
bool callValue(sgs_Context* C, const Value& fn, const Value* thisv, const Value* args, int argc, Value* out);
// The same, returning the number of results (-1 when nothing was called).
int callValueN(sgs_Context* C, const Value& fn, const Value* thisv, const Value* args, int argc, Value* out);
bool isCallable(const Value& v);
// Calls fn with `thisv` and the elements of an array at the top of the stack; returns every result.
int callWithArray(sgs_Context* C, const Value& fn, const Value& thisv, const Value& arr);
// fn.apply(this, args): the method every callable value offers.
int funcApply(sgs_Context* C);
// The same with the callable as the first argument: sys_apply(fn, this, args), which reports as
// `apply`, the native function it is in the stock engine.
int applyToArgs(sgs_Context* C);
void execute(sgs_Context* C, size_t entryDepth);
// Pushes a frame for a script callee at stack index `callee` (this at callee+1, args after).
// Native callees run to completion. Returns true when a script frame was pushed.
bool beginCall(sgs_Context* C, int32_t callee, int argc, bool hasThis, int expect);
// Moves n results from `src` to `target`, adjusting to `expect` (-1 = keep all); trims the stack.
int placeResults(sgs_Context* C, int32_t target, int32_t src, int n, int expect);
void trimStack(sgs_Context* C, size_t size);

// Releases the references held in the stack slots [first, end) (end clipped to the stack), nulling
// those slots; the others keep their values. A destructor run on the way may move or cut the stack,
// so the bounds are read again after one.
[[gnu::always_inline]] inline void releaseRefs(sgs_Context* C, size_t first, size_t end)
{
    Value* s = C->stack.data();
    Value* v = s + first;
    Value* stop = s + (end < C->stack.size() ? end : C->stack.size());
    for (; v < stop; ++v) {
        if (!isRefType(v->type)) [[likely]]
            continue;
        if (--refCountOf(*v) <= 0) [[unlikely]] {
            size_t i = size_t(v - s);
            destroyPayload(C, *v);
            s = C->stack.data();
            v = s + i;
            stop = s + (end < C->stack.size() ? end : C->stack.size());
            continue;
        }
        *v = Value {};
    }
}

// Copies a script call's callee, `this` (null when the call passes none) and `argc` arguments from
// the registers of the frame at `base` (callee in `fnReg`, the first argument in `argReg`) to stack
// index `callee`, the frame's end, where the call runs. The caller's registers keep what they hold
// until its code writes them again: what they reference stays alive as long as on the stock
// engine, whose calls run on copies above the frame. `refEnd` is the frame's. Out of line, as is
// noRefsAbove: inlined, they cost the VM loop registers on every in-place call.
[[gnu::noinline]] inline void copyCall(sgs_Context* C, int32_t base, int32_t refEnd, size_t callee, int fnReg,
    int argReg, int argc, bool hasThis)
{
    const size_t need = callee + 2 + size_t(argc);
    if (size_t(refEnd) > callee) [[unlikely]] // slots above the frame still held by an outer window
        releaseRefs(C, callee, need < size_t(refEnd) ? need : size_t(refEnd));
    if (C->stack.size() < need) [[unlikely]]
        C->stack.resize(need);
    Value* s = C->stack.data();
    const Value* R = s + base;
    Value* dst = s + callee;
    dst[0] = R[fnReg];
    acquire(dst[0]);
    dst[1] = hasThis ? R[fnReg + 1] : Value {};
    acquire(dst[1]);
    for (int i = 0; i < argc; ++i) {
        dst[2 + i] = R[argReg + i];
        acquire(dst[2 + i]);
    }
}

// Prepares the registers of a script callee whose `this` slot is at `base` and whose `argc`
// arguments are in place: the window is allocated (zeroed memory is null), the parameters not passed
// and the named locals are nulled, and the references the window covers are released. Slots above
// every script window below hold no references (returns release them), so only those up to
// `liveEnd` (the caller's `refEnd`: a callee called from native code may end below its caller) need the
// release; the temporaries may keep old plain values, as the translated code writes each before reading it.
// The stack never shrinks here, so windows are reused call after call.
[[gnu::always_inline]] inline void openWindow(
    sgs_Context* C, size_t base, int argc, const sgs_iFunc* f, size_t liveEnd = SIZE_MAX)
{
    size_t end = base + f->numRegs;
    size_t oldSize = C->stack.size();
    if (end > oldSize) [[unlikely]]
        C->stack.resize(end);
    size_t first = base + 1 + size_t(argc);
    size_t releaseEnd = end < oldSize ? end : oldSize;
    if (releaseEnd > liveEnd)
        releaseEnd = liveEnd;
    releaseRefs(C, first, releaseEnd);
    size_t localsEnd = base + f->numLocals;
    if (localsEnd > C->stack.size()) [[unlikely]]
        localsEnd = C->stack.size();
    Value* s = C->stack.data();
    for (Value* v = s + first; v < s + localsEnd; ++v)
        *v = Value {};
}

// A call whose window starts at `base` (as openWindow) may run in place over the caller's registers
// when no slot above its arguments up to `liveEnd` (the caller's `refEnd`) holds a reference: its
// window and the windows of the calls it makes then release nothing the caller holds.
[[gnu::noinline]] inline bool noRefsAbove(const sgs_Context* C, size_t base, int argc, size_t liveEnd)
{
    const size_t end = liveEnd < C->stack.size() ? liveEnd : C->stack.size();
    const Value* s = C->stack.data();
    for (const Value* v = s + base + 1 + size_t(argc); v < s + end; ++v)
        if (isRefType(v->type))
            return false;
    return true;
}

// No slot of [v, v + n) holds a reference: the registers above a call that may hold an object,
// as the translation found them.
[[gnu::always_inline]] inline bool noRefsIn(const Value* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (isRefType(v[i].type))
            return false;
    return true;
}

// Pushes the frame of script function `f` called at stack index `callee` (`this` at callee + 1,
// `argc` arguments after it); the caller prepares its registers. `errsup` and `below` (its
// `refEnd`) come from the calling frame.
[[gnu::always_inline]] inline Frame& pushFrame(sgs_Context* C, sgs_iFunc* f, sgs_VarObj* closure,
    int32_t callee, int argc, int expect, int errsup, int32_t below)
{
    const int32_t own = callee + 1 + int32_t(f->numRegs);
    Frame& fr = C->frames.pushRecord();
    fr.refEnd = own > below ? own : below;
    fr.func = f;
    fr.closure = closure;
    fr.cfunc = nullptr;
    fr.callObj = nullptr;
    fr.pc = f->code.data();
    fr.base = callee + 1;
    fr.retTarget = callee;
    fr.keepEnd = callee + 2 + argc;
    fr.expect = expect;
    fr.argc = argc;
    fr.errsup = errsup;
    fr.resultReg = 0;
    fr.resultCount = 0;
    fr.name = nullptr;
    fr.native = false;
    fr.hasThis = false;
    fr.paused = false;
    fr.aborted = false;
    fr.entry = false;
    fr.waitPending = false;
    return fr;
}

inline void runHook(sgs_Context* C, int event)
{
    if (C->hookFunc) [[unlikely]]
        C->hookFunc(C->hookUd, C, event);
}

} // namespace Brivell::sgs
