// Engine and context lifetime, memory, statistics and control.
#include "sgs/Containers.h"
#include "sgs/Context.h"
#include "sgs/Convert.h"
#include "sgs/Heap.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"
#include "sgs/corelib/Registration.h"

#include <cerrno>
#include <cstdlib>

using namespace Brivell::sgs;

// Parts of the core library built on the public API, in sgs/lib/.
extern "C" SGSRESULT sgs_LoadLib_CoreTimeHash(sgs_Context* C);
extern "C" SGSRESULT sgs_LoadLib_CoreSerialize(sgs_Context* C);

namespace {

// Interns the whole C string, using its `strlen`.
sgs_iStr* internName(Engine& E, const char* s) { return E.strings.intern(s, std::strlen(s)); }

// One entry point for all memory operations. Size 0 frees and returns nullptr. Otherwise `realloc`
// allocates when `ptr` is null and resizes when it is not. The user data is ignored.
void* defaultMemory(void*, void* ptr, size_t size)
{
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, size);
}

} // namespace

extern "C" {

sgs_Context* sgs_CreateEngine(void) { return sgs_CreateEngineExt(nullptr, nullptr); }

// The memory function is stored before anything is allocated. The root context exists before the
// maps, since `newMap` needs a context. Method names are interned once here for later lookups. The
// registry links the symbol and include maps under "$sym" and "$inc", and the built-in container
// types are registered before the core libraries load. Each temporary key string is released once
// stored.
sgs_Context* sgs_CreateEngineExt(sgs_MemFunc memfn, void* ud)
{
    auto* E = new Engine();
    E->memFunc = memfn ? memfn : defaultMemory;
    E->memUd = ud;
    sgs_Context* C = newContext(*E, nullptr);
    E->root = C;
    C->globals = newMap(C);
    E->registry = newMap(C);
    E->symbols = newMap(C);
    E->includes = newMap(C);
    E->sConstruct = internName(*E, "__construct");
    E->sGetIndex = internName(*E, "__getindex");
    E->sSetIndex = internName(*E, "__setindex");
    E->sCall = internName(*E, "__call");
    E->sToString = internName(*E, "__tostring");
    E->sToBool = internName(*E, "__tobool");
    E->sTypeOf = internName(*E, "__typeof");
    E->sClone = internName(*E, "__clone");
    E->sNegate = internName(*E, "__negate");
    E->sCompare = internName(*E, "__compare");
    E->sInherited = internName(*E, "__inherited");
    E->sLength = internName(*E, "length");
    E->sSize = internName(*E, "size");
    const char* arith[] = {"__add", "__sub", "__mul", "__div", "__mod"};
    // `sArith` indices 0–4 hold add, sub, mul, div and mod, in that order.
    for (int i = 0; i < 5; ++i)
        E->sArith[i] = internName(*E, arith[i]);
    Value reg = makeObj(E->registry);
    Value sym = makeObj(E->symbols);
    Value inc = makeObj(E->includes);
    Value k = newString(C, "$sym");
    tableOf(E->registry).set(C, k, sym);
    release(C, k);
    k = newString(C, "$inc");
    tableOf(E->registry).set(C, k, inc);
    release(C, k);
    (void)reg;
    for (sgs_ObjInterface* iface :
        {&ArrayIface, &ArrayIterIface, &DictIface, &DictIterIface, &MapIface, &ClosureIface})
        sgs_RegisterType(C, iface->name, iface);
    registerCoreLibrary(C);
    sgs_LoadLib_CoreTimeHash(C);
    sgs_LoadLib_CoreSerialize(C);
    return C;
}

// Any context of the engine may be passed. Destruction always starts from the root.
void sgs_DestroyEngine(sgs_Context* C) { destroyEngine(engineOf(C).root); }

sgs_Context* sgs_RootContext(sgs_Context* C) { return engineOf(C).root; }

// With `copystate`, the new context copies the stack, the frames and `stackOff`, so the same
// indices resolve the same way. Each copied value and frame extra argument is acquired, so both
// contexts hold their own references.
sgs_Context* sgs_ForkState(sgs_Context* C, int copystate)
{
    sgs_Context* T = newContext(engineOf(C), C);
    if (copystate) {
        T->stack = C->stack;
        for (Value& v : T->stack)
            acquire(v);
        T->frames = C->frames;
        for (Frame& f : T->frames)
            for (Value& v : f.extraArgs)
                acquire(v);
        T->stackOff = C->stackOff;
    }
    return T;
}

// The root context tears down the engine only when it is the last context. Otherwise the call does
// nothing. Any other context drops one reference through a thread value.
void sgs_ReleaseState(sgs_Context* C)
{
    Engine& E = engineOf(C);
    if (C == E.root) {
        if (E.contextCount == 1)
            destroyEngine(C);
        return;
    }
    Value t = makeThread(C);
    release(C, t);
}

// Counts a call with size 0 and a pointer as a free, and one with a null pointer and a size as an
// allocation. Resizes are not counted. `SGS_STAT_NUMBLOCKS` reports allocations minus frees.
void* sgs_Memory(sgs_Context* C, void* ptr, size_t size)
{
    Engine& E = engineOf(C);
    if (size == 0 && ptr)
        ++E.numFrees;
    else if (!ptr && size)
        ++E.numAllocs;
    return E.memFunc(E.memUd, ptr, size);
}

void* sgs_Malloc(sgs_Context* C, size_t size) { return sgs_Memory(C, nullptr, size); }

// A null pointer is ignored without calling the memory function.
void sgs_Free(sgs_Context* C, void* ptr)
{
    if (ptr)
        sgs_Memory(C, ptr, 0);
}

sgs_SizeVal sgs_GCExecute(sgs_Context* C) { return collectGarbage(C); }

// The memory size adds object bytes to interned-string bytes. Each dump option writes to output
// and returns `SGS_SUCCESS`. The objects, stats and resource dumps all print the same summary
// line. Unknown codes return `SGS_EINVAL`.
ptrdiff_t sgs_Stat(sgs_Context* C, int what)
{
    Engine& E = engineOf(C);
    switch (what) {
    case SGS_STAT_VERSION: return 0x010401;
    case SGS_STAT_STATECOUNT: return ptrdiff_t(E.contextCount);
    case SGS_STAT_OBJCOUNT: return ptrdiff_t(E.objectCount);
    case SGS_STAT_MEMSIZE: return ptrdiff_t(E.objectBytes + E.strings.bytes());
    case SGS_STAT_NUMALLOCS: return ptrdiff_t(E.numAllocs);
    case SGS_STAT_NUMFREES: return ptrdiff_t(E.numFrees);
    case SGS_STAT_NUMBLOCKS: return ptrdiff_t(E.numAllocs - E.numFrees);
    case SGS_STAT_DUMP_STACK: {
        std::string s = "STACK (" + std::to_string(C->stack.size()) + " items)\n";
        for (const Value& v : C->stack)
            s += dumpValue(C, v, 1) + "\n";
        writeOutput(C, s, false);
        return SGS_SUCCESS;
    }
    case SGS_STAT_DUMP_FRAMES:
    case SGS_STAT_EDUMP_FRAMES:
        // Only `SGS_STAT_EDUMP_FRAMES` passes true to `writeOutput`.
        writeOutput(C, frameLines(C), what == SGS_STAT_EDUMP_FRAMES);
        return SGS_SUCCESS;
    case SGS_STAT_DUMP_GLOBALS:
        writeOutput(C, dumpValue(C, makeObj(C->globals), 2) + "\n", false);
        return SGS_SUCCESS;
    case SGS_STAT_DUMP_SYMBOLS:
        writeOutput(C, dumpValue(C, makeObj(E.symbols), 2) + "\n", false);
        return SGS_SUCCESS;
    case SGS_STAT_DUMP_OBJECTS:
    case SGS_STAT_DUMP_STATS:
    case SGS_STAT_DUMP_RSRC:
        writeOutput(C,
            "objects: " + std::to_string(E.objectCount) + ", contexts: " + std::to_string(E.contextCount)
                + ", strings: " + std::to_string(E.strings.size()) + "\n",
            false);
        return SGS_SUCCESS;
    default: return SGS_EINVAL;
    }
}

// Setter cases return the previous value. The state word packs paused as bit 1 and aborted as bit
// 2, so both together give 3. Unknown codes return `SGS_EINVAL` through the same `int32_t` as real
// values.
int32_t sgs_Cntl(sgs_Context* C, int what, int32_t value)
{
    int32_t old;
    switch (what) {
    case SGS_CNTL_STATE:
    case SGS_CNTL_GET_STATE: return (C->lastPaused ? 1 : 0) | (C->lastAborted ? 2 : 0);
    case SGS_CNTL_MINLEV:
        old = C->minlev;
        C->minlev = value;
        return old;
    case SGS_CNTL_GET_MINLEV: return C->minlev;
    case SGS_CNTL_APILEV:
        old = C->apilev;
        C->apilev = value;
        return old;
    case SGS_CNTL_GET_APILEV: return C->apilev;
    case SGS_CNTL_ERRNO:
        old = C->errnoValue;
        // A nonzero `value` clears the stored errno to 0. Zero captures the current C `errno`.
        C->errnoValue = value ? 0 : errno;
        return old;
    case SGS_CNTL_SET_ERRNO:
        old = C->errnoValue;
        C->errnoValue = value;
        return old;
    case SGS_CNTL_GET_ERRNO: return C->errnoValue;
    case SGS_CNTL_ERRSUP:
        // Error suppression lives on the innermost frame. With no frames, nothing is stored and 0
        // is returned.
        if (C->frames.empty())
            return 0;
        old = C->frames.back().errsup;
        C->frames.back().errsup = value;
        return old;
    case SGS_CNTL_GET_ERRSUP: return C->frames.empty() ? 0 : C->frames.back().errsup;
    case SGS_CNTL_NUMRETVALS: return C->numRetVals;
    case SGS_CNTL_GET_PAUSED: return !C->frames.empty() && C->frames.back().paused ? 1 : 0;
    case SGS_CNTL_GET_ABORT: return C->lastAborted ? 1 : 0;
    default: return SGS_EINVAL;
    }
}

} // extern "C"
