// The call protocol shared by the VM and native callers. A call sees [callee][this][args...] on
// the stack; script callees get a frame whose registers start at the `this` slot, native callees
// run at once with the arguments as their window; results replace the callee slot.
#include "sgs/Call.h"

#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Index.h"
#include "sgs/Messages.h"
#include "sgs/NativeStack.h"
#include "sgs/Operators.h"

#include <algorithm>
#include <new>

namespace Brivell::sgs {

namespace {

void pushScriptFrame(sgs_Context* C, sgs_iFunc* f, sgs_VarObj* closure, int32_t callee, int argc, int expect)
{
    const Frame* caller = C->frames.empty() ? nullptr : &C->frames.back();
    Frame& fr = pushFrame(
        C, f, closure, callee, argc, expect, caller ? caller->errsup : 0, caller ? caller->refEnd : 0);
    const int named = f->numArgs;
    const size_t firstArg = size_t(fr.base) + 1;
    if (argc > named) {
        fr.extraArgs.reserve(size_t(argc - named));
        for (int i = named; i < argc; ++i) {
            fr.extraArgs.push_back(C->stack[firstArg + size_t(i)]);
            C->stack[firstArg + size_t(i)] = makeNull();
        }
    }
    openWindow(C, size_t(fr.base), std::min(argc, named), f);
    runHook(C, SGS_HOOK_ENTER);
}

bool callFailed(sgs_Context* C, int32_t callee, int expect)
{
    placeResults(C, callee, int32_t(C->stack.size()), 0, expect);
    return false;
}

// Runs a native function or an object `call` callback at once.
bool runNative(
    sgs_Context* C, sgs_CFunc fn, sgs_VarObj* obj, int32_t callee, int argc, bool hasThis, int expect)
{
    int32_t base = callee + 2;
    trimStack(C, size_t(base) + size_t(argc));
    int errsup = C->frames.empty() ? 0 : C->frames.back().errsup;
    Frame& fr = C->frames.emplace_back();
    fr.native = true;
    fr.cfunc = fn;
    fr.callObj = obj;
    fr.base = base;
    fr.retTarget = callee;
    fr.expect = expect;
    fr.argc = argc;
    fr.hasThis = hasThis;
    fr.errsup = errsup;
    if (obj)
        ++obj->refcount;
    int32_t savedOff = C->stackOff;
    C->stackOff = base;
    int savedApi = C->inApi;
    C->inApi = 0;
    runHook(C, SGS_HOOK_ENTER);
    int n;
    try {
        n = obj ? obj->iface->call(C, obj) : fn(C);
    } catch (const std::bad_alloc&) {
        // e.g. array_sized(2000000000): the call fails, the engine goes on
        msg(C, SGS_ERROR, "out of memory");
        n = 0;
    }
    runHook(C, SGS_HOOK_EXIT);
    C->inApi = savedApi;
    C->stackOff = savedOff;
    C->frames.pop_back();
    if (obj) {
        Value ov = makeObj(obj);
        release(C, ov);
    }
    int avail = int(C->stack.size()) - base;
    if (n < 0) {
        msg(C, SGS_ERROR, obj ? "The object could not be called" : "The function could not be called");
        n = 0;
    } else if (n > avail) {
        msg(C, SGS_ERROR,
            obj ? "Object returned more variables than there was on the stack"
                : "Function returned more variables than there was on the stack");
        n = 0;
    }
    if (!C->frames.empty() && C->frames.back().paused && !C->frames.back().native) {
        // the native suspended its calling script frame (yield): its results stay on top
        C->numRetVals = n;
        return false;
    }
    placeResults(C, callee, int32_t(C->stack.size()) - n, n, expect);
    return false;
}

} // namespace

void trimStack(sgs_Context* C, size_t size)
{
    while (C->stack.size() > size) {
        Value v = C->stack.back();
        C->stack.pop_back();
        release(C, v);
    }
}

int placeResults(sgs_Context* C, int32_t target, int32_t src, int n, int expect)
{
    int count = expect < 0 ? n : expect;
    size_t need = size_t(target) + size_t(count);
    if (C->stack.size() < need)
        C->stack.resize(need);
    for (int i = 0; i < count; ++i) {
        Value& dst = C->stack[size_t(target + i)];
        if (i < n) {
            if (src + i == target + i)
                continue;
            Value v = C->stack[size_t(src + i)];
            C->stack[size_t(src + i)] = makeNull();
            Value old = dst;
            dst = v;
            release(C, old);
        } else {
            release(C, dst);
        }
    }
    trimStack(C, need);
    return count;
}

bool beginCall(sgs_Context* C, int32_t callee, int argc, bool hasThis, int expect)
{
    if (!hasThis)
        release(C, C->stack[size_t(callee) + 1]);
    if (C->frames.size() >= size_t(MAX_CALL_DEPTH) || engineOf(C).runDepth > MAX_CALL_DEPTH) {
        msg(C, SGS_ERROR, "max. call stack size reached");
        return callFailed(C, callee, expect);
    }
    Value fn = C->stack[size_t(callee)];
    switch (fn.type) {
    case SGS_VT_FUNC: pushScriptFrame(C, fn.data.F, nullptr, callee, argc, expect); return true;
    case SGS_VT_CFUNC: return runNative(C, fn.data.C, nullptr, callee, argc, hasThis, expect);
    case SGS_VT_OBJECT: {
        sgs_VarObj* o = fn.data.O;
        if (o->iface == &ClosureIface) {
            ClosureData& cd = closureOf(o);
            if (cd.func.type == SGS_VT_FUNC) {
                pushScriptFrame(C, cd.func.data.F, o, callee, argc, expect);
                return true;
            }
            if (cd.func.type == SGS_VT_CFUNC)
                return runNative(C, cd.func.data.C, nullptr, callee, argc, hasThis, expect);
        } else if (o->iface && o->iface->call && !o->destroyed) {
            return runNative(C, nullptr, o, callee, argc, hasThis, expect);
        } else if (o->mm_enable) {
            Value mm;
            if (readMetaMethod(C, o, engineOf(C).sCall, mm)) {
                // __call gets the object as `this`, then the call's own `this` and arguments
                // The call moves up one slot over the first slot after its arguments, a dead
                // temporary of the caller; inserting would push the caller's last register out
                // of its frame, where a later callee would find it in a fresh register.
                const size_t after = size_t(callee) + 2 + size_t(argc);
                if (C->stack.size() <= after)
                    C->stack.resize(after + 1);
                else
                    release(C, C->stack[after]);
                std::move_backward(C->stack.begin() + callee, C->stack.begin() + long(after),
                    C->stack.begin() + long(after) + 1);
                C->stack[size_t(callee)] = mm;
                return beginCall(C, callee, argc + 1, true, expect);
            }
        }
        msg(C, SGS_ERROR, "The object could not be called");
        return callFailed(C, callee, expect);
    }
    default:
        msg(C, SGS_ERROR, "Variable of type '%s' cannot be called", typeNameOf(fn));
        return callFailed(C, callee, expect);
    }
}

int callOnStack(sgs_Context* C, int args, bool gotThis, int expect)
{
    int32_t callee = int32_t(C->stack.size()) - args - (gotThis ? 2 : 1);
    if (!gotThis)
        C->stack.insert(C->stack.begin() + callee + 1, makeNull());
    size_t depth = C->frames.size();
    C->lastAborted = false;
    C->lastPaused = false;
    int savedApi = C->inApi;
    C->inApi = 0;
    Engine& E = engineOf(C);
    ++E.runDepth;
    if (nativeStackShort()) {
        msg(C, SGS_ERROR, "max. call stack size reached");
        callFailed(C, callee, expect);
    } else if (beginCall(C, callee, args, gotThis, expect)) {
        C->frames.back().entry = true;
        execute(C, depth);
    }
    --E.runDepth;
    C->inApi = savedApi;
    // an abort that ended only a call nested in this one (it unwound down to a native frame above
    // this call's entry) does not count as this call's
    C->lastAborted = C->lastAborted && C->abortDepth <= depth;
    if (C->frames.size() > depth && C->frames.back().paused) {
        C->lastPaused = true;
        return C->numRetVals;
    }
    int n = int(C->stack.size()) - callee;
    C->numRetVals = n;
    return n;
}

int callValueN(sgs_Context* C, const Value& fn, const Value* thisv, const Value* args, int argc, Value* out)
{
    if (out)
        *out = makeNull();
    size_t before = C->stack.size();
    C->stack.reserve(before + size_t(argc) + 2);
    acquire(fn);
    C->stack.push_back(fn);
    Value t = thisv ? *thisv : makeNull();
    acquire(t);
    C->stack.push_back(t);
    for (int i = 0; i < argc; ++i) {
        acquire(args[i]);
        C->stack.push_back(args[i]);
    }
    bool savedPaused = C->lastPaused;
    int n = callOnStack(C, argc, true, -1);
    if (C->lastPaused) {
        // a callback cannot leave the context suspended: treat it as finished with no results
        C->lastPaused = savedPaused;
    }
    if (n > 0 && out && C->stack.size() > before) {
        *out = C->stack[before];
        acquire(*out);
    }
    trimStack(C, before);
    return n;
}

bool callValue(sgs_Context* C, const Value& fn, const Value* thisv, const Value* args, int argc, Value* out)
{
    return callValueN(C, fn, thisv, args, argc, out) >= 0;
}

bool isCallable(const Value& v)
{
    if (v.type == SGS_VT_FUNC || v.type == SGS_VT_CFUNC || v.type == SGS_VT_DFUNC)
        return true;
    return v.type == SGS_VT_OBJECT
        && (v.data.O->iface == &ClosureIface || (v.data.O->iface && v.data.O->iface->call));
}

int callWithArray(sgs_Context* C, const Value& fn, const Value& thisv, const Value& arr)
{
    // a copy: the call may change the array
    const ValueArray items = arrayOf(arr.data.O);
    for (const Value& v : {fn, thisv}) {
        acquire(v);
        C->stack.push_back(v);
    }
    for (const Value& v : items) {
        acquire(v);
        C->stack.push_back(v);
    }
    return callOnStack(C, int(items.size()), true, -1);
}

int funcApply(sgs_Context* C)
{
    SGSFN("apply");
    if (!sgs_Method(C)) {
        sgs_ArgErrorExt(C, 0, 1, "callable", "");
        return 0;
    }
    return applyToArgs(C);
}

int applyToArgs(sgs_Context* C)
{
    SGSFN("apply");
    if (!isCallable(sgs_OptStackItem(C, 0))) {
        sgs_ArgErrorExt(C, 0, 1, "callable", "");
        return 0;
    }
    if (!sgs_LoadArgs(C, "@>va", nullptr, nullptr))
        return 0;
    return callWithArray(C, sgs_OptStackItem(C, 0), sgs_OptStackItem(C, 1), sgs_OptStackItem(C, 2));
}

} // namespace Brivell::sgs
