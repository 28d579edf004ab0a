// A script engine for tests, with its printed output collected.
#pragma once

#include <string>

#include "sgs/sgscript.h"

namespace Brivell {

inline void collectScriptOutput(void* output, sgs_Context*, const void* data, size_t size)
{
    static_cast<std::string*>(output)->append(static_cast<const char*>(data), size);
}

class ScriptTestContext {
public:
    ScriptTestContext()
        : C(sgs_CreateEngine())
    {
        sgs_SetOutputFunc(C, collectScriptOutput, &output);
    }
    ~ScriptTestContext() { sgs_DestroyEngine(C); }
    ScriptTestContext(const ScriptTestContext&) = delete;
    ScriptTestContext& operator=(const ScriptTestContext&) = delete;

    // Runs code and returns what it printed.
    std::string run(const char* code)
    {
        output.clear();
        sgs_ExecString(C, code);
        return output;
    }

    sgs_Context* const C;
    std::string output;
};

} // namespace Brivell
