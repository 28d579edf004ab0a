// Compiles arbitrary bytes as script source (and, when they compile, loads the compiled blob
// back): no input may crash the lexer, parser, compiler or bytecode loader.
#include "sgs/sgscript.h"
#include "tests/fuzz/ScriptFuzzSupport.h"

#include <cstddef>
#include <cstdint>

using Brivell::Fuzz::discard;

namespace {

sgs_Context* engine()
{
    static sgs_Context* C = [] {
        sgs_Context* c = sgs_CreateEngine();
        sgs_SetErrOutputFunc(c, discard, nullptr);
        sgs_SetOutputFunc(c, discard, nullptr);
        return c;
    }();
    return C;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sgs_Context* C = engine();
    char* out = nullptr;
    size_t outSize = 0;
    if (sgs_Compile(C, reinterpret_cast<const char*>(data), size, &out, &outSize) == SGS_SUCCESS) {
        if (sgs_PushSGSFunctionBuf(C, out, outSize) == SGS_SUCCESS)
            sgs_Pop(C, 1);
        sgs_Free(C, out);
    }
    return 0;
}
