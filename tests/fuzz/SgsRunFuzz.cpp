// Runs arbitrary bytes as a script (source, or compiled code as eval() also takes it) with every
// library the server loads, then processes the threads it left, collects and destroys the engine:
// no script may crash, leak or corrupt memory. A budget of script instructions and calls makes
// every loop and recursion end.
#include "sgs/sgscript.h"
#include "tests/fuzz/ScriptFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using namespace Brivell::Fuzz;

namespace {

constexpr long STEP_BUDGET = 100000;
constexpr int THREAD_ROUNDS = 4;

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
