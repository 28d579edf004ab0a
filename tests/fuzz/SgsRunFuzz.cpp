// Runs arbitrary bytes as a script (source, or compiled code as eval() also takes it) with every
// library the server loads, then processes the threads it left, collects and destroys the engine:
// no script may crash, leak or corrupt memory. A budget of script instructions and calls makes
// every loop and recursion end.
#include "sgs/sgscript.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

constexpr long STEP_BUDGET = 100000;
constexpr int THREAD_ROUNDS = 4;

void discard(void*, sgs_Context*, const void*, size_t) { }

// Counts instructions and calls in every context of the engine; once spent, each further step
// aborts the running script.
void budgetHook(void* ud, sgs_Context* C, int event)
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
SGSRESULT noFiles(void*, sgs_Context*, int, sgs_ScriptFSData*) { return SGS_ENOTFND; }

int returnNothing(sgs_Context*) { return 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sgs_Context* C = sgs_CreateEngine();
    sgs_SetOutputFunc(C, discard, nullptr);
    sgs_SetErrOutputFunc(C, discard, nullptr);
    sgs_SetScriptFSFunc(C, noFiles, nullptr);
    for (auto* loader :
        {sgs_LoadLib_Fmt, sgs_LoadLib_Math, sgs_LoadLib_RE, sgs_LoadLib_String, sgs_json_module_entry_point})
        loader(C);
    sgs_SetGlobalByName(C, "read_stdin", sgs_MakeCFunc(returnNothing));
    long left = STEP_BUDGET;
    sgs_SetHookFunc(C, budgetHook, &left);

    sgs_ExecBuffer(C, reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < THREAD_ROUNDS && sgs_ProcessSubthreads(C, 1.0) > 0; ++i) { }
    sgs_GCExecute(C);
    sgs_DestroyEngine(C);
    return 0;
}
