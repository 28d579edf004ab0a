// Loads arbitrary bytes as a stock compiled chunk and runs what loads: no input may crash, leak or
// corrupt memory in the chunk reader, the translation or the translated code. Seeded with the stock
// compiler's chunks; a budget of instructions and calls makes every loop and recursion end.
#include "sgs/sgscript.h"
#include "tests/fuzz/ScriptFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace Brivell::Fuzz;

namespace {

constexpr long STEP_BUDGET = 50000;
constexpr int THREAD_ROUNDS = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // the header is put in front of inputs that lack it and the size field set, so that nearly every
    // input reaches the record reader
    std::string blob(reinterpret_cast<const char*>(data), size);
    if (blob.compare(0, 4, std::string("SGS\0", 4)) != 0 || size < 14)
        blob = std::string("SGS\0\1\4\1\x8\x8\1\0\0\0\0", 14) + blob;
    const uint32_t total = uint32_t(blob.size());
    std::memcpy(blob.data() + 10, &total, 4);

    sgs_Context* C = sgs_CreateEngine();
    sgs_SetOutputFunc(C, discard, nullptr);
    sgs_SetErrOutputFunc(C, discard, nullptr);
    sgs_SetScriptFSFunc(C, noFiles, nullptr);
    long left = STEP_BUDGET;
    sgs_SetHookFunc(C, budgetHook, &left);
    if (sgs_PushSGSFunctionBuf(C, blob.data(), blob.size()) == SGS_SUCCESS) {
        sgs_XCall(C, 0);
        for (int i = 0; i < THREAD_ROUNDS && sgs_ProcessSubthreads(C, 1.0) > 0; ++i) { }
    }
    sgs_GCExecute(C);
    sgs_DestroyEngine(C);
    return 0;
}
