/*
 * Turns a suspended or not yet started coroutine or managed thread into a ThreadImage, and turns
 * an image back into a thread. Capture copies the scalars, the stack and one FrameImage per frame,
 * including each function's internal code, and it borrows the values rather than acquiring them.
 * Rebuilding starts with newThreadFor for the scalars, then setThreadGlobals and installFrameCode,
 * then restoreThread, and finally adoptThread to link an owner. restoreThread checks every frame
 * against its function and against its caller's call instruction before it acquires anything, so a
 * refused image leaves the thread unchanged.
 */
#include "sgs/lib/ThreadImage.h"

#include "sgs/Containers.h"
#include "sgs/Context.h"
#include "sgs/InternalCode.h"

#include <algorithm>

namespace Brivell::sgs {

// A native frame anywhere in the chain refuses capture. With only script frames, a thread can be
// captured when it has no frames at all or when its top frame is paused.
bool isCapturable(sgs_Context* T)
{
    for (const Frame& f : T->frames)
        if (f.native)
            return false;
    // a script frame on top that is not suspended is running
    return T->frames.empty() || T->frames.back().paused;
}

bool captureThread(sgs_Context* T, ThreadImage& out)
{
    if (!isCapturable(T))
        return false;
    out.minlev = T->minlev;
    out.apilev = T->apilev;
    out.errnoValue = T->errnoValue;
    // Ownership goes into the flags as one bit, while the owner pointer itself is copied
    // separately below.
    out.flags = (T->coStarted ? threadFlagStarted : 0) | (T->lastPaused ? threadFlagLastPaused : 0)
        | (T->lastAborted ? threadFlagLastAborted : 0) | (T->abortSuspended ? threadFlagAbortSuspended : 0)
        | (T->owner ? threadFlagOwned : 0);
    out.subTimeout = T->subTimeout;
    out.waitTimer = T->waitTimer;
    out.subAccum = T->subAccum;
    out.numRetVals = T->numRetVals;
    out.stackOff = T->stackOff;
    // None of these values are acquired, so the image only borrows them from T and must not be
    // used after T's state changes.
    out.globals = T->globals ? makeObj(T->globals) : makeNull();
    out.coFunc = T->coFunc;
    out.stack.assign(T->stack.begin(), T->stack.end());
    for (const Frame& f : T->frames) {
        FrameImage& fi = out.frames.emplace_back();
        fi.function = f.closure ? makeObj(f.closure) : makeFunc(f.func);
        // The pc is stored as an offset into the function's code. The code and constant counts
        // travel with it so that a reader can tell whether the function it finds still has the
        // code this frame ran.
        fi.pc = int32_t(f.pc - f.func->code.data());
        fi.codeSize = int32_t(f.func->code.size());
        fi.constCount = int32_t(f.func->consts.size());
        fi.retTarget = f.retTarget;
        fi.expect = f.expect;
        fi.argc = f.argc;
        fi.errsup = f.errsup;
        fi.resultReg = f.resultReg;
        fi.resultCount = f.resultCount;
        fi.flags = uint8_t((f.paused ? frameFlagPaused : 0) | (f.entry ? frameFlagEntry : 0)
            | (f.waitPending ? frameFlagWaitPending : 0) | (f.base == f.retTarget ? frameFlagInPlace : 0));
        fi.extraArgs = f.extraArgs;
        fi.code = writeInternalCode(f.func);
    }
    for (sgs_VarObj* e : T->endEvents)
        out.endEvents.push_back(makeObj(e));
    out.owner = T->owner;
    out.subthreads = T->subthreads;
    return true;
}

sgs_Context* newThreadFor(sgs_Context* C, const ThreadImage& image)
{
    // Only the scalar fields are set here; the stack, frames, globals and owner come from later
    // calls. Each flag bit turns into a bool.
    sgs_Context* T = newContext(engineOf(C), C);
    T->minlev = image.minlev;
    T->apilev = image.apilev;
    T->errnoValue = image.errnoValue;
    T->coStarted = image.flags & threadFlagStarted;
    T->lastPaused = image.flags & threadFlagLastPaused;
    T->lastAborted = image.flags & threadFlagLastAborted;
    T->abortSuspended = image.flags & threadFlagAbortSuspended;
    T->subTimeout = image.subTimeout;
    T->waitTimer = image.waitTimer;
    T->subAccum = image.subAccum;
    T->numRetVals = image.numRetVals;
    return T;
}

namespace {

// Matches by type and by the bits read through data.I, so this is an identity test, not a
// comparison of contents.
bool sameValue(const Value& a, const Value& b) { return a.type == b.type && a.data.I == b.data.I; }

// Each frame runs the function in its callee slot, inside its caller's registers, and only the
// top one is suspended: what the VM relies on when it resumes and returns.
bool framesFit(const ThreadImage& image)
{
    const int64_t stackSize = int64_t(image.stack.size());
    int64_t callerBase = -1, callerEnd = 0;
    const sgs_iFunc* caller = nullptr;
    int32_t callerPc = 0;
    for (size_t i = 0; i < image.frames.size(); ++i) {
        const FrameImage& fi = image.frames[i];
        sgs_VarObj* closure;
        const sgs_iFunc* f = scriptFunction(fi.function, closure);
        // The sizes must match exactly, so a frame whose function has different code is refused
        // unless installFrameCode gave that function the frame's code. The pc must also lie inside
        // the code.
        if (!f || fi.codeSize != int32_t(f->code.size()) || fi.constCount != int32_t(f->consts.size())
            || fi.pc < 0 || fi.pc >= fi.codeSize)
            return false;
        // For example, retTarget 4 without InPlace gives base 5, and with InPlace it gives base 4.
        const int64_t base = int64_t(fi.retTarget) + (fi.flags & frameFlagInPlace ? 0 : 1);
        // The recorded callee slot must hold exactly this frame's function value.
        if (fi.retTarget < 0 || fi.retTarget >= stackSize
            || !sameValue(image.stack[size_t(fi.retTarget)], fi.function))
            return false;
        // a script call runs in place or on copies at its caller's end; its results go to the
        // registers of the call before the caller's pc
        if (i > 0) {
            // The caller's pc has already moved past its call, so the instruction at pc - 1 is the
            // one that made this frame. For example, a caller whose registers start at 10 and
            // whose call has a = 3 accepts a callee slot of 13, or its register end for copied
            // arguments. The expect results from a must fit within the caller's registers.
            const Instr* call = callerPc > 0 ? &caller->code[size_t(callerPc - 1)] : nullptr;
            if (!call || (call->op != Op::Call && call->op != Op::CallPlain) || fi.expect < 0
                || int64_t(call->a) + fi.expect > caller->numRegs
                || (fi.retTarget != callerEnd && fi.retTarget != callerBase + call->a))
                return false;
        }
        // the bottom frame was entered from native code (the first resume), the others by calls
        const bool top = i + 1 == image.frames.size();
        // Only the top frame may be paused and only the bottom frame may be the entry frame.
        // expect may be -1 but nothing lower, and the span resultReg to resultReg + resultCount
        // must stay within the frame's own registers.
        if (bool(fi.flags & frameFlagPaused) != top || bool(fi.flags & frameFlagEntry) != (i == 0)
            || fi.expect < -1 || fi.argc < 0 || fi.resultReg < 0 || fi.resultCount < 0
            || int64_t(fi.resultReg) + fi.resultCount > f->numRegs)
            return false;
        // These values carry over to the next frame's checks. callerBase starts at -1 so that
        // nothing can match a caller for the first frame.
        callerBase = base;
        callerEnd = base + f->numRegs;
        caller = f;
        callerPc = fi.pc;
    }
    // stackOff may equal the stack size but may not go past it.
    return image.stackOff >= 0 && image.stackOff <= stackSize;
}

} // namespace

bool installFrameCode(
    sgs_Context* C, const ThreadImage& image, const std::function<bool(sgs_iFunc*)>& mayReplace)
{
    for (const FrameImage& fi : image.frames) {
        sgs_VarObj* closure;
        sgs_iFunc* f = scriptFunction(fi.function, closure);
        if (!f || fi.code.empty() || !mayReplace(f))
            continue;
        // Matching sizes are taken to mean that f already has the frame's code, so only a mismatch
        // leads to a read.
        if (fi.codeSize == int32_t(f->code.size()) && fi.constCount == int32_t(f->consts.size()))
            continue; // it has that code already
        std::string error;
        sgs_iFunc* g = readInternalCode(C, fi.code.data(), fi.code.size(), error);
        if (!g)
            return false;
        // g's chunk must be byte-equal to f's record inside f's own chunk. If it is not, f keeps
        // its code and g is discarded, and since the sizes still differ, framesFit will refuse
        // that frame.
        const bool sameChunk = f->chunk && g->chunk
            && std::string_view(*f->chunk).substr(f->recordOffset, f->recordSize) == *g->chunk;
        if (sameChunk) {
            // Swapping rather than copying hands f's old code to g, so destroyFunction disposes of
            // the old code together with g.
            std::swap(f->code, g->code);
            std::swap(f->lines, g->lines);
            std::swap(f->consts, g->consts);
            std::swap(f->hints, g->hints);
            std::swap(f->numArgs, g->numArgs);
            std::swap(f->numRegs, g->numRegs);
            std::swap(f->numLocals, g->numLocals);
            std::swap(f->numCaptured, g->numCaptured);
            std::swap(f->usesThis, g->usesThis);
        }
        destroyFunction(C, g);
    }
    return true;
}

bool restoreThread(sgs_Context* T, const ThreadImage& image)
{
    // Every check runs before the first acquire or push, so a refusal leaves T exactly as it was.
    if (!framesFit(image))
        return false;
    for (const Value& e : image.endEvents)
        if (e.type != SGS_VT_OBJECT)
            return false;
    sgs_Context* C = T;
    assign(C, T->coFunc, image.coFunc);
    // Each stack value is acquired so that T holds its own references, while the image stays
    // borrowed.
    for (const Value& v : image.stack) {
        acquire(v);
        T->stack.push_back(v);
    }
    T->stackOff = image.stackOff;
    for (const FrameImage& fi : image.frames) {
        Frame& f = T->frames.emplace_back();
        f.func = scriptFunction(fi.function, f.closure);
        // a native call trims the stack to its arguments, so the suspended frame's registers may
        // end above the top; every frame gets its whole window
        f.base = fi.retTarget + (fi.flags & frameFlagInPlace ? 0 : 1);
        if (const size_t end = size_t(f.base) + f.func->numRegs; T->stack.size() < end)
            T->stack.resize(end);
        // refEnd never drops below the frame beneath. For example, if the caller's window ends at
        // 20 and the callee has base 15 with 3 registers, refEnd is 20, not 18.
        const int32_t below = T->frames.size() > 1 ? T->frames.end()[-2].refEnd : 0;
        f.refEnd = std::max(int32_t(f.base + f.func->numRegs), below);
        f.pc = f.func->code.data() + fi.pc;
        f.retTarget = fi.retTarget;
        // called on copies at the caller's end, or in place
        const bool copied = T->frames.size() > 1
            && f.retTarget >= T->frames.end()[-2].base + T->frames.end()[-2].func->numRegs;
        // The first frame never counts as copied. In place, keepEnd covers the slot, the this
        // register and the arguments: base 8 with argc 2 gives 11.
        f.keepEnd = copied ? f.retTarget : f.base + 1 + fi.argc;
        f.expect = fi.expect;
        f.argc = fi.argc;
        f.errsup = fi.errsup;
        f.resultReg = fi.resultReg;
        f.resultCount = fi.resultCount;
        f.paused = fi.flags & frameFlagPaused;
        f.entry = fi.flags & frameFlagEntry;
        f.waitPending = fi.flags & frameFlagWaitPending;
        f.extraArgs = fi.extraArgs;
        for (const Value& v : f.extraArgs)
            acquire(v);
    }
    // T keeps raw object pointers here, so each event gets a direct refcount increment. Their type
    // was checked before any change was made.
    for (const Value& e : image.endEvents) {
        ++e.data.O->refcount;
        T->endEvents.push_back(e.data.O);
    }
    return true;
}

// The new table gains its reference before the old one is released, so setting the same table
// again never drops it to zero in between.
bool setThreadGlobals(sgs_Context* T, const Value& globals)
{
    if (!isTable(globals))
        return false;
    ++globals.data.O->refcount;
    Value old = T->globals ? makeObj(T->globals) : makeNull();
    T->globals = globals.data.O;
    release(T, old);
    return true;
}

// Walks up the owner chain starting at owner; meeting T on the way would make a cycle. On success,
// T gains one reference, which the owner's subthreads list holds.
bool adoptThread(sgs_Context* T, sgs_Context* owner)
{
    if (T->owner)
        return false;
    for (sgs_Context* o = owner; o; o = o->owner)
        if (o == T)
            return false;
    T->owner = owner;
    ++T->refcount;
    owner->subthreads.push_back(T);
    return true;
}

} // namespace Brivell::sgs
