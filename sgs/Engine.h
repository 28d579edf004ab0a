// Engine-wide state and execution contexts.
#pragma once

#include "sgs/FrameStack.h"
#include "sgs/Function.h"
#include "sgs/HashTable.h"
#include "sgs/StringTable.h"

#include <map>
#include <string>
#include <vector>

namespace Brivell::sgs {

struct Engine;

} // namespace Brivell::sgs

struct sgs_Context {
    int32_t refcount = 1; // first field: thread values count it
    Brivell::sgs::Engine* engine = nullptr;
    std::vector<Brivell::sgs::Value> stack;
    Brivell::sgs::FrameStack frames;
    int32_t stackOff = 0; // current window start
    sgs_VarObj* globals = nullptr;
    sgs_MsgFunc msgFunc = SGSMSGFN_DEFAULT;
    void* msgUd = nullptr;
    sgs_HookFunc hookFunc = nullptr;
    void* hookUd = nullptr;
    int minlev = 100;
    int apilev = 301;
    int inApi = 0;
    int objectArg = 0;
    int numRetVals = 0;
    bool lastPaused = false;
    bool lastAborted = false;
    bool aborting = false; // an abort is unwinding script frames
    size_t abortDepth = 0; // ... down to this frame count (the first native frame stays)
    bool abortSuspended = false; // aborted while suspended: discard on resume
    int errnoValue = 0;
    std::string curFile;
    // managed threads
    sgs_Context* owner = nullptr;
    std::vector<sgs_Context*> subthreads; // owned references
    double waitTimer = 0;
    double subTimeout = 0;
    double subAccum = 0;
    std::vector<sgs_VarObj*> endEvents; // owned references
    sgs_Variable coFunc {}; // coroutine callable until first resume
    bool coStarted = false;
    sgs_Context* prevContext = nullptr; // engine's context list
    sgs_Context* nextContext = nullptr;
};

namespace Brivell::sgs {

// Methods of the core library the runtime hands out (thread methods) or runs inline (array push);
// the core library fills them in when it registers.
struct CoreMethods {
    sgs_CFunc arrayPush = nullptr;
    sgs_CFunc threadResume = nullptr;
    sgs_CFunc threadAbort = nullptr;
    sgs_CFunc threadEndOn = nullptr;
};

struct Engine {
    StringTable strings;
    int runDepth = 0; // VM runs nested inside native code, over all contexts (bounds native recursion)
    sgs_VarObj* objects = nullptr; // every live object
    int64_t objectCount = 0;
    size_t objectBytes = 0; // object blocks with their inline data
    sgs_Context* contexts = nullptr;
    int64_t contextCount = 0;
    sgs_Context* root = nullptr;
    sgs_VarObj* registry = nullptr; // map
    sgs_VarObj* symbols = nullptr; // map
    sgs_VarObj* includes = nullptr; // map
    sgs_VarObj* arrayMeta = nullptr;
    sgs_OutputFunc outFunc = SGSOUTPUTFN_DEFAULT;
    void* outUd = nullptr;
    sgs_OutputFunc errFunc = SGSOUTPUTFN_DEFAULT;
    void* errUd = nullptr;
    sgs_ScriptFSFunc fsFunc = nullptr;
    void* fsUd = nullptr;
    sgs_MemFunc memFunc = nullptr;
    void* memUd = nullptr;
    int64_t numAllocs = 0;
    int64_t numFrees = 0;
    int32_t gcEpoch = 0;
    bool destroying = false;
    int destroyDepth = 0; // objects freed while another one is being freed wait in
    std::vector<sgs_VarObj*> pendingDestroy; // this queue, so long chains do not recurse
    std::vector<sgs_VarObj*> markStack; // collector work list
    std::string concatBuffer; // reused by concatenations of plain values other than strings and integers
    bool gcRunning = false;
    std::map<std::string, sgs_ObjInterface*> types;
    CoreMethods coreMethods;
    // names the VM looks up often
    sgs_iStr* sConstruct = nullptr;
    sgs_iStr* sGetIndex = nullptr;
    sgs_iStr* sSetIndex = nullptr;
    sgs_iStr* sCall = nullptr;
    sgs_iStr* sToString = nullptr;
    sgs_iStr* sToBool = nullptr;
    sgs_iStr* sTypeOf = nullptr;
    sgs_iStr* sClone = nullptr;
    sgs_iStr* sNegate = nullptr;
    sgs_iStr* sCompare = nullptr;
    sgs_iStr* sArith[5] = {};
    sgs_iStr* sInherited = nullptr;
    sgs_iStr* sLength = nullptr;
    sgs_iStr* sSize = nullptr;
};

inline Engine& engineOf(sgs_Context* C) { return *C->engine; }

} // namespace Brivell::sgs
