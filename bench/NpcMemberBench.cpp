// Keys that name no NPC member: a million reads and writes of an entry of the NPC's own dict, found
// after the class table misses, and a million reads of a class entry, each against the same loop
// over a plain dict in the same engine.
#include <benchmark/benchmark.h>

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "objects/ScriptableLevelObject.h"

using namespace Brivell;

namespace {

constexpr int Rounds = 1000000;

// The engine objects reach through getEngine, made ready for scripts once, with the loops.
MorvaEngine& scriptEngine()
{
    static MorvaEngine* const engine = [] {
        MorvaEngine* made = getEngine();
        made->init();
        (void)sgs_ExecString(made->getScriptEngine(),
            "global readWrite = function(o) { for (var i = 0; i < 1000000; ++i) o.k = o.k + 1; };"
            "global readOnly = function(o) { var s = 0; for (var i = 0; i < 1000000; ++i) s += o.speed; };");
        return made;
    }();
    return *engine;
}

// Runs the global loop function once per iteration with target as its argument.
void runLoop(benchmark::State& state, const char* loop, sgs_Variable target)
{
    sgs_Context* C = scriptEngine().getScriptEngine();
    sgs_Variable function;
    sgs_GetGlobalByName(C, loop, &function);
    for (auto _ : state) {
        sgs_PushVariable(C, function);
        sgs_PushVariable(C, target);
        sgs_Call(C, 1, 0);
    }
    sgs_Release(C, &function);
    state.SetItemsProcessed(state.iterations() * Rounds);
}

// The loops over a plain dict holding the same entries.
void plainDict(benchmark::State& state, const char* loop)
{
    sgs_Context* C = scriptEngine().getScriptEngine();
    (void)sgs_ExecString(C, "global plain = { k = 0, speed = 3 };");
    sgs_Variable dict;
    sgs_GetGlobalByName(C, "plain", &dict);
    runLoop(state, loop, dict);
    sgs_Release(C, &dict);
}

void npcFallback(benchmark::State& state, const char* loop)
{
    MorvaEngine& engine = scriptEngine();
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString("global speed = 3; function onCreated(){}"));
    auto* npc = new ScriptableLevelObject(nullptr, 0, 0, 16, 16, &npcClass);
    if (!engine.addEntity(npc, false))
        return;
    sgs_SetGlobalByName(engine.getScriptEngine(), "benchNpc", npc->getScriptObject());
    (void)sgs_ExecString(engine.getScriptEngine(), "benchNpc.k = 0;");
    runLoop(state, loop, npc->getScriptObject());
    engine.removeEntity(npc);
    engine.deleteRemovedEntities();
}

void plainDictReadWrite(benchmark::State& state) { plainDict(state, "readWrite"); }
void npcDictReadWrite(benchmark::State& state) { npcFallback(state, "readWrite"); }
void plainDictRead(benchmark::State& state) { plainDict(state, "readOnly"); }
void npcClassTableRead(benchmark::State& state) { npcFallback(state, "readOnly"); }

BENCHMARK(plainDictReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(npcDictReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(plainDictRead)->Unit(benchmark::kMillisecond);
BENCHMARK(npcClassTableRead)->Unit(benchmark::kMillisecond);

} // namespace
