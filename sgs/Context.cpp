// Contexts: creation, destruction, suspension and resumption.
#include "sgs/Context.h"

#include "sgs/Call.h"
#include "sgs/Messages.h"
#include "sgs/NativeStack.h"

#include <cstdlib>

namespace Brivell::sgs {

// Creates and destroys script contexts that share one Engine and are linked into the engine's
// doubly linked context list, and suspends and resumes a context's script call. newContext can
// inherit globals, the message handler, levels and the current file from a parent. destroyContext
// detaches a context from its owner and releases its frames, stack, subthreads, end events and
// globals, while the root context stays until destroyEngine tears everything down. pauseContext
// marks the script frame beneath a native call as paused; resumeContext puts the passed arguments
// into that frame's result registers and runs the interpreter again.
sgs_Context* newContext(Engine& E, sgs_Context* from)
{
    auto* T = new sgs_Context();
    T->engine = &E;
    T->stack.reserve(256);
    // The new context is pushed at the head of the engine's list.
    T->nextContext = E.contexts;
    if (E.contexts)
        E.contexts->prevContext = T;
    E.contexts = T;
    ++E.contextCount;
    if (from) {
        // Globals are shared with the parent, not copied, so their refcount is raised.
        T->globals = from->globals;
        ++T->globals->refcount;
        T->msgFunc = from->msgFunc;
        T->msgUd = from->msgUd;
        T->minlev = from->minlev;
        T->apilev = from->apilev;
        T->curFile = from->curFile;
        // The parent's hook is told about the fork and receives the new context.
        if (from->hookFunc)
            from->hookFunc(from->hookUd, T, SGS_HOOK_CFORK);
    }
    return T;
}

namespace {

void clearContext(sgs_Context* T)
{
    sgs_Context* C = T;
    // Frames are popped from the top, and each frame's extra arguments are released first.
    while (!T->frames.empty()) {
        for (Value& v : T->frames.back().extraArgs)
            release(C, v);
        T->frames.pop_back();
    }
    trimStack(C, 0);
    std::vector<sgs_Context*> subs;
    // The lists are swapped out before their entries are released, so code run by a release finds
    // the context's own lists empty instead of ones being walked. Clearing owner keeps each
    // subthread from searching this list when it is destroyed.
    subs.swap(T->subthreads);
    for (sgs_Context* s : subs) {
        s->owner = nullptr;
        Value sv = makeThread(s);
        release(C, sv);
    }
    std::vector<sgs_VarObj*> events;
    events.swap(T->endEvents);
    for (sgs_VarObj* e : events) {
        Value ev = makeObj(e);
        release(C, ev);
    }
    release(C, T->coFunc);
    if (T->globals) {
        Value g = makeObj(T->globals);
        // The pointer is cleared before the release, so the context never points at globals that
        // may be gone.
        T->globals = nullptr;
        release(C, g);
    }
}

void unlinkContext(sgs_Context* T)
{
    Engine& E = *T->engine;
    if (T->prevContext)
        T->prevContext->nextContext = T->nextContext;
    else
        E.contexts = T->nextContext;
    if (T->nextContext)
        T->nextContext->prevContext = T->prevContext;
    --E.contextCount;
}

} // namespace

void destroyContext(sgs_Context* T)
{
    Engine& E = *T->engine;
    // During engine teardown, destroyEngine frees contexts itself.
    if (E.destroying)
        return;
    if (T == E.root) {
        T->refcount = 1; // the root lives until the engine is destroyed
        return;
    }
    T->refcount = 1;
    if (T->owner) {
        auto& subs = T->owner->subthreads;
        // Removes this context from its owner's subthread list; only the first match is erased.
        for (size_t i = 0; i < subs.size(); ++i)
            if (subs[i] == T) {
                subs.erase(subs.begin() + long(i));
                break;
            }
        T->owner = nullptr;
    }
    runHook(T, SGS_HOOK_CFREE);
    // clearing may run destructors that use this context; it stays valid until the end
    sgs_Context* C = E.root;
    (void)C;
    clearContext(T);
    unlinkContext(T);
    delete T;
}

void destroyEngine(sgs_Context* root)
{
    Engine* E = root->engine;
    sgs_Context* C = root;
    for (sgs_Context* T = E->contexts; T; T = T->nextContext)
        runHook(T, SGS_HOOK_CFREE);
    // Order matters: every hook runs before any clearing, then the engine-held roots are released,
    // then destroying is set so destroyContext stops freeing contexts, and a second pass empties
    // anything those releases put back into a context.
    for (sgs_Context* T = E->contexts; T; T = T->nextContext)
        clearContext(T);
    for (sgs_VarObj** p : {&E->registry, &E->symbols, &E->includes, &E->arrayMeta}) {
        if (*p) {
            Value v = makeObj(*p);
            *p = nullptr;
            release(C, v);
        }
    }
    E->destroying = true;
    for (sgs_Context* T = E->contexts; T; T = T->nextContext)
        clearContext(T);
    // every object left is unreachable now: destructors first, then memory
    E->gcRunning = true;
    std::vector<sgs_VarObj*> all;
    for (sgs_VarObj* o = E->objects; o; o = o->next) {
        all.push_back(o);
        // Each remaining object gets an extra reference so no release inside a destructor frees it
        // during the loop.
        ++o->refcount;
    }
    for (sgs_VarObj* o : all) {
        // The destroyed flag makes each destructor run at most once, even for objects already
        // destroyed earlier.
        if (!o->destroyed) {
            o->destroyed = 1;
            if (o->iface && o->iface->destruct)
                o->iface->destruct(C, o);
        }
        if (sgs_VarObj* m = o->metaobj) {
            o->metaobj = nullptr;
            --m->refcount;
        }
    }
    // Memory is freed only after every destructor has run, so destructors can still reach other
    // objects.
    for (sgs_VarObj* o : all)
        std::free(o);
    E->objects = nullptr;
    for (sgs_Context* T = E->contexts; T;) {
        // The next pointer is read before the context is deleted.
        sgs_Context* next = T->nextContext;
        delete T;
        T = next;
    }
    delete E;
}

sgs_Context* topmostContext(sgs_Context* C)
{
    while (C->owner)
        C = C->owner;
    return C;
}

bool pauseContext(sgs_Context* C)
{
    size_t n = C->frames.size();
    // The top frame must be the native call doing the pausing, and it must have a caller.
    if (n < 2 || !C->frames.back().native)
        return false;
    Frame& caller = C->frames[n - 2];
    if (caller.native || caller.paused)
        return false;
    // Every frame below the top must be a script frame, and no frame past the first may be an
    // entry frame. For example, frames [script, script, native] with no entry frame past index 0
    // can pause.
    for (size_t i = 0; i + 1 < n; ++i)
        if (C->frames[i].native || (i > 0 && C->frames[i].entry))
            return false;
    caller.paused = true;
    runHook(C, SGS_HOOK_PAUSE);
    return true;
}

bool resumeContext(sgs_Context* C, int args, int* outCount)
{
    // Only a context whose top frame is a paused script frame can resume.
    if (C->frames.empty() || !C->frames.back().paused || C->frames.back().native)
        return false;
    Engine& E = engineOf(C);
    if (E.runDepth >= MAX_CALL_DEPTH || nativeStackShort()) {
        msg(C, SGS_ERROR, "max. call stack size reached");
        return false;
    }
    // A negative count, or one larger than the stack, is treated as 0.
    if (args < 0 || size_t(args) > C->stack.size())
        args = 0;
    // The arguments are moved off the stack along with their references, which are released below.
    std::vector<Value> vals(C->stack.end() - args, C->stack.end());
    C->stack.resize(C->stack.size() - size_t(args));
    C->lastPaused = false;
    C->lastAborted = false;
    // A pending abort unwinds every frame, cuts the stack to the first frame's return target,
    // discards the arguments and reports an abort with zero results.
    if (C->abortSuspended) {
        C->abortSuspended = false;
        int32_t target = C->frames.front().retTarget;
        while (!C->frames.empty()) {
            for (Value& v : C->frames.back().extraArgs)
                release(C, v);
            C->frames.pop_back();
        }
        trimStack(C, size_t(target));
        for (Value& v : vals)
            release(C, v);
        C->lastAborted = true;
        C->numRetVals = 0;
        if (outCount)
            *outCount = 0;
        return true;
    }
    Frame& fr = C->frames.back();
    fr.paused = false;
    // The stack is cut, then resized, to exactly the frame's register window.
    trimStack(C, size_t(fr.base) + fr.func->numRegs);
    C->stack.resize(size_t(fr.base) + fr.func->numRegs);
    // A frame that was waiting takes no results from the arguments.
    if (fr.waitPending) {
        fr.waitPending = false;
    } else {
        for (int i = 0; i < fr.resultCount; ++i) {
            Value& dst = C->stack[size_t(fr.base + fr.resultReg + i)];
            // Missing arguments give null. For example, resultCount 2 with one argument sets the
            // first register to it and the second to null.
            Value v = size_t(i) < vals.size() ? vals[size_t(i)] : makeNull();
            // The new value is acquired before the old one is released.
            acquire(v);
            Value old = dst;
            dst = v;
            release(C, old);
        }
    }
    for (Value& v : vals)
        release(C, v);
    runHook(C, SGS_HOOK_CONT);
    int savedApi = C->inApi;
    C->inApi = 0;
    // runDepth counts nested runs for the depth check above.
    ++E.runDepth;
    execute(C, 0);
    --E.runDepth;
    C->inApi = savedApi;
    // as in the stock engine, only the first run of a call and a resume that discards an aborted
    // call report an abort; a resumed run that is aborted does not
    C->lastAborted = false;
    // If the run paused again, that is reported through lastPaused.
    if (!C->frames.empty() && C->frames.back().paused)
        C->lastPaused = true;
    if (outCount)
        *outCount = C->numRetVals;
    return true;
}

} // namespace Brivell::sgs
