// Common script members as scripts call them, each against a plain dict property read in the same
// engine: a script loop of 1,000 accesses per iteration, so the loop's own cost is in every
// figure alike. The object stands in a 1024-pixel level of 1,000 entities 32 pixels apart, one in
// twenty of them a player.
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"

using namespace Brivell;

namespace {

constexpr int Accesses = 1000;

class StillPlayer : public Player {
public:
    using Player::Player;
    bool update(double) override { return false; }
};

// Made once for every benchmark of this file and kept to the end of the program.
class Crowd {
public:
    Crowd()
        : engine(readyServerEngine())
    {
        level = engine.createLevel(HashedString("bench-members.nw"));
        level->setSize(1024, 1024);
        level->getOrCreateLayer(0);
        level->setState(LEVEL_STATE_READY);
        NpcClass& npcClass = engine.getNpcClassForCode(HashedString(""));
        for (int i = 0; i < 1000; ++i) {
            const double x = 32.0 * (i % 32), y = 32.0 * (i / 32);
            if (i % 20 == 0) {
                auto* player = new StillPlayer(x, y);
                if (engine.addEntity(player, false))
                    engine.moveEntityToLevel(*player, level->getName(), level, x, y, false);
            } else {
                auto* object = new ScriptableLevelObject(level, x, y, 16, 16, &npcClass);
                if (engine.addEntity(object, false) && !self)
                    self = object;
            }
        }
        sgs_Context* C = engine.getScriptEngine();
        (void)sgs_ExecString(C,
            "global benchDict = { x = 1, f = function(a, b) { return a; } };"
            "global readDict = function(d, n) { var v; for (var i = 0; i < n; ++i) v = d.x; return v; };"
            "global callDict = function(d, n) { var v; for (var i = 0; i < n; ++i) v = d.f(1, 2); return v; "
            "};"
            "global readX = function(o, n) { var v; for (var i = 0; i < n; ++i) v = o.x; return v; };"
            "global callGetTile = function(o, n) { var v; for (var i = 0; i < n; ++i) v = o.getTile(1, 2); "
            "return v; };"
            "global callTestForPlayers = function(o, n) { var v; for (var i = 0; i < n; ++i) "
            "v = o.testForPlayers(384, 384, 256, 256); return v; };");
    }
    // One iteration: the named script loop over the dict or the object.
    void run(benchmark::State& state, const char* loop, bool onDict)
    {
        sgs_Context* C = engine.getScriptEngine();
        sgs_Variable target;
        if (onDict)
            (void)sgs_GetGlobalByName(C, "benchDict", &target);
        else
            target = self->getScriptObject();
        for (auto _ : state) {
            sgs_PushGlobalByName(C, loop);
            sgs_PushVariable(C, target);
            sgs_PushInt(C, Accesses);
            sgs_Call(C, 2, 0);
        }
        if (onDict)
            sgs_Release(C, &target);
        state.SetItemsProcessed(state.iterations() * Accesses);
    }

private:
    MorvaEngine& engine;
    Level* level = nullptr;
    ScriptableLevelObject* self = nullptr;
};

Crowd& crowd()
{
    static Crowd* const made = new Crowd();
    return *made;
}

void dictRead(benchmark::State& state) { crowd().run(state, "readDict", true); }
BENCHMARK(dictRead);

void dictMethodCall(benchmark::State& state) { crowd().run(state, "callDict", true); }
BENCHMARK(dictMethodCall);

void objectXRead(benchmark::State& state) { crowd().run(state, "readX", false); }
BENCHMARK(objectXRead);

void getTileCall(benchmark::State& state) { crowd().run(state, "callGetTile", false); }
BENCHMARK(getTileCall);

void testForPlayersCall(benchmark::State& state) { crowd().run(state, "callTestForPlayers", false); }
BENCHMARK(testForPlayersCall);

} // namespace
