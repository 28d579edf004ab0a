// A player's `x` from scripts: a million reads and a million writes in a script loop, each against
// the same loop over a plain dict's property, in the same engine. A write moves the player, forces
// the property on its client and raises its force counter.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchEngine.h"
#include "level/Level.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"

using namespace Brivell;

namespace {

constexpr int64_t Accesses = 1000000;

const char* const Loops = R"(
global readX = function(o) { var s = 0; for (var i = 0; i < 1000000; ++i) s += o.x; return s; };
global writeX = function(o) { for (var i = 0; i < 1000000; ++i) o.x = i; };
)";

// The player p, in a level, and the dict d, both with x, and the two loops.
class Scene {
public:
    Scene()
        : engine(readyServerEngine())
        , C(engine.getScriptEngine())
    {
        Level* level = engine.createLevel(HashedString("bench-members.nw"));
        level->setSize(1024, 1024);
        level->setState(LEVEL_STATE_READY);
        player = new PlayerServer(nullptr, 0, 0);
        player->setLevel(level);
        (void)engine.addEntity(player, false);
        sgs_CreateDict(C, &dict, 0);
        sgs_SetProperty(C, dict, "x", sgs_MakeReal(0));
        (void)sgs_ExecString(C, Loops);
    }
    ~Scene()
    {
        sgs_Release(C, &dict);
        engine.removeEntity(player);
        engine.deleteRemovedEntities();
    }

    // One loop over the player's or the dict's x.
    void run(const char* loop, bool onPlayer)
    {
        sgs_PushVariable(C, onPlayer ? player->getScriptObject() : dict);
        (void)sgs_GlobalCall(C, loop, 1, 0);
    }

private:
    MorvaEngine& engine;
    sgs_Context* C;
    PlayerServer* player = nullptr;
    sgs_Variable dict;
};

void memberLoop(benchmark::State& state, const char* loop, bool onPlayer)
{
    Scene scene;
    for (auto _ : state)
        scene.run(loop, onPlayer);
    state.SetItemsProcessed(state.iterations() * Accesses);
}

BENCHMARK_CAPTURE(memberLoop, playerXRead, "readX", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memberLoop, dictXRead, "readX", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memberLoop, playerXWrite, "writeX", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memberLoop, dictXWrite, "writeX", false)->Unit(benchmark::kMillisecond);

} // namespace
