// A level method call from a script, getTile, against a plain dict property read in the same
// engine and the same loop: the ratio is what a member costs over the engine's own access.
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"
#include "level/Level.h"

using namespace Brivell;

namespace {

constexpr int64_t ReadsPerCall = 1000;

// Runs the loop of the script function named once per iteration, over a level of 64 x 64 tiles.
void runLoop(benchmark::State& state, const char* function)
{
    MorvaEngine& engine = readyServerEngine();
    sgs_Context* C = engine.getScriptEngine();
    Level* level = engine.createLevel(HashedString("bench-tiles.nw"));
    level->setSize(1024, 1024);
    level->getOrCreateLayer(0);
    level->setState(LEVEL_STATE_READY);
    sgs_SetGlobalByName(C, "benchLevel", level->getScriptObject());
    (void)sgs_ExecString(C,
        "global benchDict = { x = 5 };"
        "global readTiles = function(n) { var s = 0; for (var i = 0; i < n; i++) s += benchLevel.getTile(i & "
        "63, 5, 0); return s; };"
        "global readDict = function(n) { var s = 0; for (var i = 0; i < n; i++) s += benchDict.x; return s; "
        "};");
    sgs_Variable loop;
    sgs_GetGlobalByName(C, function, &loop);
    for (auto _ : state) {
        sgs_PushVariable(C, loop);
        sgs_PushInt(C, ReadsPerCall);
        (void)sgs_Call(C, 1, 1);
        benchmark::DoNotOptimize(sgs_GetInt(C, -1));
        sgs_Pop(C, 1);
    }
    sgs_Release(C, &loop);
    state.SetItemsProcessed(state.iterations() * ReadsPerCall);
}

void levelGetTile(benchmark::State& state) { runLoop(state, "readTiles"); }
BENCHMARK(levelGetTile);

void dictPropertyRead(benchmark::State& state) { runLoop(state, "readDict"); }
BENCHMARK(dictPropertyRead);

} // namespace
