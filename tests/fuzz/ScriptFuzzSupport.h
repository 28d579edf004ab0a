// What the script-engine fuzz targets share: output thrown away, no files, and a step budget that
// makes every loop and recursion of fuzzed code end.
#pragma once

#include "sgs/sgscript.h"

#include <cstddef>

namespace Brivell::Fuzz {

inline void discard(void*, sgs_Context*, const void*, size_t) { }

// Counts instructions and calls in every context of the engine (`ud` points at the steps left);
// once spent, each further step aborts the running script.
inline void budgetHook(void* ud, sgs_Context* C, int event)
{
    long& left = *static_cast<long*>(ud);
    if (event == SGS_HOOK_CFORK) {
        sgs_SetHookFunc(C, budgetHook, ud);
        return;
    }
    if (event != SGS_HOOK_STEP && event != SGS_HOOK_ENTER)
        return;
    if (left > 0)
        --left;
    else
        sgs_Abort(C);
}

// Scripts see no files: include, eval_file and the path searches all find nothing.
inline SGSRESULT noFiles(void*, sgs_Context*, int, sgs_ScriptFSData*) { return SGS_ENOTFND; }

} // namespace Brivell::Fuzz
