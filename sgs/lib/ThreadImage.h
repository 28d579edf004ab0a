// Thread images: what the mode-2 writer and the trusted reader exchange for a coroutine or managed
// thread that is suspended or not yet started. Frames refer to positions in the VM's internal code,
// which each frame carries (the function values themselves travel as stock compiled chunks, whose
// loaded form may differ), so an image only fits the engine build that wrote it.
#pragma once

#include "sgs/Value.h"

#include <functional>
#include <string>
#include <vector>

namespace Brivell::sgs {

struct FrameImage {
    Value function; // the callee in its stack slot: a script function or a closure of one
    int32_t pc = 0; // next instruction
    int32_t codeSize = 0; // checks that the function is the one the frame ran
    int32_t constCount = 0;
    int32_t retTarget = 0; // the callee's stack slot; registers start right after it (or at it)
    int32_t expect = 0;
    int32_t argc = 0;
    int32_t errsup = 0;
    int32_t resultReg = 0; // where a resume puts its values (the suspended frame)
    int32_t resultCount = 0;
    uint8_t flags = 0; // frameFlag...
    std::vector<Value> extraArgs;
    std::string code; // the internal code of the frame's function (InternalCode.h)
};

// frameFlagInPlace: the callee's slot is also its `this` register (a plain call run in place), so
// the registers start at the slot instead of after it.
constexpr uint8_t frameFlagPaused = 1, frameFlagEntry = 2, frameFlagWaitPending = 4, frameFlagInPlace = 8;
constexpr int32_t threadFlagStarted = 1, threadFlagLastPaused = 2, threadFlagLastAborted = 4,
                  threadFlagAbortSuspended = 8, threadFlagOwned = 16;

struct ThreadImage {
    int32_t minlev = 0;
    int32_t apilev = 0;
    int32_t errnoValue = 0;
    int32_t flags = 0; // threadFlag...
    double subTimeout = 0;
    double waitTimer = 0;
    double subAccum = 0;
    int32_t numRetVals = 0;
    int32_t stackOff = 0;
    Value globals {}; // written on its own record, set with setThreadGlobals
    Value coFunc {}; // a coroutine's function until its first resume
    std::vector<Value> stack; // cells of captured variables included
    std::vector<FrameImage> frames;
    std::vector<Value> endEvents;
    sgs_Context* owner = nullptr;
    std::vector<sgs_Context*> subthreads;
};

// The state of T with borrowed values; false when T runs native code (it cannot be captured then).
bool captureThread(sgs_Context* T, ThreadImage& out);
// Whether a context can be captured (no native frames, not running).
bool isCapturable(sgs_Context* T);

// A new context like C (message settings, globals) with the scalar fields of `image`; owned.
sgs_Context* newThreadFor(sgs_Context* C, const ThreadImage& image);
// Gives each frame's function the internal code the frame ran, when `mayReplace` allows it for that
// function (one loaded by the same read, so nothing runs it yet) and the code was compiled to the
// same chunk; false for code that does not read back.
bool installFrameCode(
    sgs_Context* C, const ThreadImage& image, const std::function<bool(sgs_iFunc*)>& mayReplace);
// Installs stack and frames (values acquired); false when they do not fit together.
bool restoreThread(sgs_Context* T, const ThreadImage& image);
// Gives T its own globals table (a dict or map); false for any other value.
bool setThreadGlobals(sgs_Context* T, const Value& globals);
// Makes `owner` own T, as a managed thread; false for a cycle or a thread owned already.
bool adoptThread(sgs_Context* T, sgs_Context* owner);

} // namespace Brivell::sgs
