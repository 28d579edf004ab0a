// The whole engine tick (script globals, entities, resource sweep, collection check) with 10,000
// registered entities, half of them wanting updates and holding two named timers.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchEngine.h"
#include "bench/BenchEntity.h"

using namespace Brivell;

namespace {

void engineTick(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchEngine engine;
    std::vector<AbstractLevelEntity*> entities;
    for (int i = 0; i < count; ++i) {
        auto* e = new BenchEntity(0, 0);
        if (i % 2 == 0) {
            e->setFlags(ENTITY_STATUS_WANTS_UPDATE);
            e->setTimer("AI", 2000 + i % 1000);
            e->setTimer("blink", 500 + i % 300);
        }
        if (engine.addEntity(e, false))
            entities.push_back(e);
    }
    engine.update(0.5);
    for (auto _ : state)
        engine.update(0.5);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    for (AbstractLevelEntity* e : entities)
        engine.removeEntity(e);
    engine.deleteRemovedEntities();
}
BENCHMARK(engineTick)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
