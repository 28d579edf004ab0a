// One object event: the class function looked up by name in the server class table and run as a
// method of the object on a pooled script thread (onTimer with the timer's name).
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"
#include "objects/ObjectEvents.h"

using namespace Brivell;

namespace {

void timerEventDispatch(benchmark::State& state)
{
    BenchEngine engine;
    engine.init();
    sgs_Context* C = engine.getScriptEngine();
    NpcClass& npcClass = engine.getNpcClassForCode("function onTimer(name){ this.ticks += 1; }");
    sgs_Variable self;
    sgs_CreateDict(C, &self, 0);
    sgs_SetProperty(C, self, "ticks", sgs_MakeInt(0));
    sgs_Variable name;
    sgs_InitString(C, &name, "blink");
    const sgs_Variable args[] = {name};
    for (auto _ : state)
        benchmark::DoNotOptimize(callClassFunction(engine, npcClass.getServerTable(), "onTimer", self, args));
    sgs_Release(C, &name);
    sgs_Release(C, &self);
}
BENCHMARK(timerEventDispatch);

void classEventMask(benchmark::State& state)
{
    BenchEngine engine;
    engine.init();
    NpcClass& npcClass = engine.getNpcClassForCode(
        "function onCreated(){} function onTimer(n){} function onPlayerEnters(p){} function helper(){}");
    for (auto _ : state)
        benchmark::DoNotOptimize(objectEventMask(engine.getScriptEngine(), npcClass.getServerTable()));
}
BENCHMARK(classEventMask);

} // namespace
