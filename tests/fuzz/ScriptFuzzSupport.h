// What the script-engine fuzz targets share: output thrown away, no files, and a budget of steps and
// memory that makes every loop and recursion of fuzzed code end and bounds what it holds.
#pragma once

#include "sgs/sgscript.h"

#include <cstddef>

// the sanitizer's count of allocated bytes; absent from a build without one
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace Brivell::Fuzz {

// What fuzzed code may hold before it is aborted: a loop of `a.resize(10000000)` or a string doubled
// at every step would otherwise reach the fuzzer's memory limit.
constexpr size_t MEMORY_CEILING = size_t(128) << 20;

inline void discard(void*, sgs_Context*, const void*, size_t) { }

// The engine's own count (strings and objects) is cheap enough for every step; the allocator's
// total, which also sees arrays and what natives build, is read at calls.
inline bool overMemory(sgs_Context* C, int event)
{
    if (size_t(sgs_Stat(C, SGS_STAT_MEMSIZE)) > MEMORY_CEILING)
        return true;
    return event == SGS_HOOK_ENTER && __sanitizer_get_current_allocated_bytes
        && __sanitizer_get_current_allocated_bytes() > MEMORY_CEILING;
}

// Counts instructions and calls in every context of the engine (`ud` points at the steps left);
// once spent, or past the memory ceiling, each further step aborts the running script.
inline void budgetHook(void* ud, sgs_Context* C, int event)
{
    long& left = *static_cast<long*>(ud);
    if (event == SGS_HOOK_CFORK) {
        sgs_SetHookFunc(C, budgetHook, ud);
        return;
    }
    if (event != SGS_HOOK_STEP && event != SGS_HOOK_ENTER)
        return;
    if (left > 0 && !overMemory(C, event))
        --left;
    else
        sgs_Abort(C);
}

// Scripts see no files: include, eval_file and the path searches all find nothing.
inline SGSRESULT noFiles(void*, sgs_Context*, int, sgs_ScriptFSData*) { return SGS_ENOTFND; }

} // namespace Brivell::Fuzz
