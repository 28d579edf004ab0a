// An engine for tests: no server, script helpers, and natives that report the calling thread's
// rootThis (rootName) and clientSide (side).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MorvaEngine.h"
#include "script/UserTable.h"

namespace Brivell {

class TestEngine : public MorvaEngine {
public:
    TestEngine()
    {
        current = this;
        sgs_SetGlobalByName(scriptEngine, "rootName", sgs_MakeCFunc(rootName));
        sgs_SetGlobalByName(scriptEngine, "side", sgs_MakeCFunc(side));
    }
    ~TestEngine() override { current = nullptr; }
    int run(int, char**) override { return 0; }
    void onServerTableChanged(sgs_Variable key, sgs_Variable) override
    {
        serverKeys.push_back(sgs_GetStringPtrP(&key));
    }

    // Runs code on the main context to define globals for a test.
    void define(const char* code) { ASSERT_GE(sgs_ExecString(scriptEngine, code), 0) << code; }
    std::string global(const char* name)
    {
        sgs_Variable value;
        sgs_GetGlobalByName(scriptEngine, name, &value);
        sgs_PushVariable(scriptEngine, value);
        sgs_Release(scriptEngine, &value);
        std::string text = sgs_ToString(scriptEngine, -1);
        sgs_Pop(scriptEngine, 1);
        return text;
    }
    sgs_Variable object(const char* name)
    {
        sgs_Variable value;
        sgs_GetGlobalByName(scriptEngine, name, &value);
        const sgs_Variable borrowed = value;
        sgs_Release(scriptEngine, &value); // the global keeps it alive
        return borrowed;
    }
    // Starts `function` as a method of the global `self` (or a plain call when self is null).
    bool start(const char* function, const char* self = nullptr, uint8_t clientSide = 0)
    {
        ScriptThread* thread = acquireScriptThread();
        sgs_PushGlobalByName(thread->context, function);
        if (!self)
            return runScriptCall(thread, 0);
        sgs_PushVariable(thread->context, object(self));
        return callScriptMethod(object(self), clientSide, thread, 0);
    }
    double threshold() const { return gcThreshold; }
    size_t liveContexts() { return size_t(sgs_Stat(scriptEngine, SGS_STAT_STATECOUNT)); }

    std::vector<std::string> serverKeys;
    static inline TestEngine* current = nullptr;

private:
    // rootName(): the name field of the thread's rootThis, or null
    static int rootName(sgs_Context* C)
    {
        const ScriptThread* thread = current->findScriptThread(C);
        if (!thread || thread->rootThis.get().type == SGS_VT_NULL)
            return 0;
        sgs_PushProperty(C, thread->rootThis.get(), "name");
        return 1;
    }
    // side(): the thread's clientSide
    static int side(sgs_Context* C)
    {
        const ScriptThread* thread = current->findScriptThread(C);
        sgs_PushInt(C, thread ? thread->clientSide : -1);
        return 1;
    }
};

} // namespace Brivell
