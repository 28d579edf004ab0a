// Test helper: an engine with every library, whose printed output and messages go into one text.
// Messages appear as "Warning: text" / "Error: text" lines where they were raised.
#pragma once

#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <string>

namespace Brivell::sgs {

class ScriptHarness {
public:
    ScriptHarness()
    {
        C = sgs_CreateEngine();
        sgs_SetOutputFunc(C, &ScriptHarness::output, this);
        sgs_SetMsgFunc(C, &ScriptHarness::message, this);
        sgs_LoadLib_Fmt(C);
        sgs_LoadLib_Math(C);
        sgs_LoadLib_RE(C);
        sgs_LoadLib_String(C);
        sgs_json_module_entry_point(C);
    }
    ~ScriptHarness() { sgs_DestroyEngine(C); }
    ScriptHarness(const ScriptHarness&) = delete;
    ScriptHarness& operator=(const ScriptHarness&) = delete;

    // Runs the code and returns everything it printed and reported.
    std::string run(const std::string& code)
    {
        text.clear();
        sgs_ExecString(C, code.c_str());
        return text;
    }

    sgs_Context* C = nullptr;
    std::string text;

private:
    static void output(void* ud, sgs_Context*, const void* ptr, size_t size)
    {
        static_cast<ScriptHarness*>(ud)->text.append(static_cast<const char*>(ptr), size);
    }
    static void message(void* ud, sgs_Context*, int level, const char* msg)
    {
        auto* self = static_cast<ScriptHarness*>(ud);
        self->text += level >= SGS_ERROR ? "Error: " : level >= SGS_WARNING ? "Warning: " : "Info: ";
        self->text += msg;
        self->text += '\n';
    }
};

struct ScriptCase {
    const char* code;
    const char* expected;
};

// Runs each script in a fresh engine and compares all its output.
template <size_t N> void expectScripts(const ScriptCase (&cases)[N])
{
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptHarness h;
        EXPECT_EQ(h.run(c.code), c.expected);
    }
}

} // namespace Brivell::sgs
