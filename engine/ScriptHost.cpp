// The engine's pool of script threads and the operations that call scripts on them.
// Script code never runs on the main context: every call takes a thread from the pool, and a call
// that suspends keeps its thread until a later tick finishes it.
#include "engine/MorvaEngine.h"
#include "engine/NamedScriptCode.h"

namespace Brivell {

namespace {

bool isSuspended(const ScriptThread* thread)
{
    return sgs_Cntl(thread->context, SGS_CNTL_GET_PAUSED, 0) != 0;
}

} // namespace

ScriptThread* MorvaEngine::acquireScriptThread()
{
    if (!idleScriptThreads.empty()) {
        ScriptThread* thread = idleScriptThreads.front();
        idleScriptThreads.pop_front();
        return thread;
    }
    auto thread = std::make_unique<ScriptThread>(scriptEngine);
    ScriptThread* result = thread.get();
    scriptThreads.emplace(result->context, std::move(thread));
    return result;
}

// A pooled thread holds no references: its stack (the finished call's results) is dropped too.
void MorvaEngine::releaseScriptThread(ScriptThread* thread)
{
    thread->rootThis.reset();
    thread->clientSide = 0;
    sgs_SetStackSize(thread->context, 0);
    if (idleScriptThreads.size() < MaxIdleScriptThreads) {
        idleScriptThreads.push_back(thread);
        return;
    }
    sgs_Context* const context = thread->context; // the key must outlive the thread it erases
    scriptThreads.erase(context);
}

void MorvaEngine::handOn(ScriptThread* thread)
{
    if (isSuspended(thread))
        runningScriptThreads.push_back(thread);
    else
        releaseScriptThread(thread);
}

// clientSide is set by every call, so no thread carries the value of an earlier call.
bool MorvaEngine::runScriptCall(ScriptThread* thread, int32_t argc)
{
    thread->rootThis.reset();
    thread->clientSide = 0;
    const int returned = sgs_XFCall(thread->context, argc, 0);
    if (returned > 0 && isSuspended(thread))
        sgs_Pop(thread->context, returned); // yielded values; the suspended frame lies below them
    handOn(thread);
    return returned > 0;
}

int32_t MorvaEngine::runScriptCallForResults(
    ScriptThread* thread, int32_t argc, std::vector<sgs_Variable>& results)
{
    thread->rootThis.reset();
    thread->clientSide = 0;
    const int returned = sgs_XFCall(thread->context, argc, 0);
    if (returned > 0 && isSuspended(thread)) {
        sgs_Pop(thread->context, returned);
        handOn(thread);
        return 0;
    }
    for (int i = 0; i < returned; ++i) {
        sgs_Variable value;
        sgs_GetStackItem(thread->context, i - returned, &value);
        results.push_back(value);
    }
    handOn(thread);
    return returned > 0 ? returned : 0;
}

bool MorvaEngine::callScriptMethod(
    sgs_Variable rootThis, uint8_t clientSide, ScriptThread* thread, int32_t argc)
{
    thread->rootThis = HeldScriptValue(thread->context, rootThis);
    thread->clientSide = clientSide ? 1 : 0;
    const int returned = sgs_XFCall(thread->context, argc, 1);
    if (returned > 0 && isSuspended(thread))
        sgs_Pop(thread->context, returned);
    handOn(thread);
    return returned > 0;
}

// Resuming runs scripts that may start and suspend further calls; those join the list and are
// first resumed in the next tick, after the threads that were waiting before them.
void MorvaEngine::resumeScriptThreads()
{
    std::vector<ScriptThread*> walking;
    walking.swap(runningScriptThreads);
    std::vector<ScriptThread*> stillSuspended;
    for (ScriptThread* thread : walking) {
        sgs_ResumeStateExp(thread->context, 0, 0);
        if (isSuspended(thread))
            stillSuspended.push_back(thread);
        else
            releaseScriptThread(thread);
    }
    stillSuspended.insert(stillSuspended.end(), runningScriptThreads.begin(), runningScriptThreads.end());
    runningScriptThreads.swap(stillSuspended);
}

// Errors in the file are reported by the script engine, compile errors too with the file's name.
void MorvaEngine::runScriptFile(const std::string& path)
{
    ScriptThread* thread = acquireScriptThread();
    thread->rootThis.reset();
    thread->clientSide = 0;
    {
        const CompileMessagesNamed named(thread->context, path);
        sgs_EvalFile(thread->context, path.c_str());
    }
    handOn(thread);
}

bool MorvaEngine::runNamedCode(const std::string& name, std::string_view code)
{
    ScriptThread* thread = acquireScriptThread();
    thread->rootThis.reset();
    thread->clientSide = 0;
    const int returned = evalNamed(thread->context, name, code);
    if (returned > 0 && isSuspended(thread))
        sgs_Pop(thread->context, returned);
    handOn(thread);
    return returned > 0;
}

const ScriptThread* MorvaEngine::findScriptThread(sgs_Context* context) const
{
    const auto it = scriptThreads.find(context);
    return it == scriptThreads.end() ? nullptr : it->second.get();
}

} // namespace Brivell
