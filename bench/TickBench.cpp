// The entity part of the engine tick with 10,000 registered entities, half of them wanting
// updates and each of those holding two named timers.
#include <benchmark/benchmark.h>

#include "bench/BenchEntity.h"
#include "engine/EntityRegistry.h"

using namespace Brivell;

namespace {

class BenchRegistry : public EntityRegistry {
public:
    explicit BenchRegistry(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* e = new BenchEntity(i % 128 * 32, i / 128 * 32);
            if (i % 2 == 0) {
                e->setFlags(ENTITY_STATUS_WANTS_UPDATE);
                e->setTimer("AI", 2000 + i % 1000);
                e->setTimer("blink", 500 + i % 300);
            }
            if (!addEntity(e, false))
                break;
            ids.push_back(e->getId());
        }
    }
    ~BenchRegistry()
    {
        for (int32_t id : ids)
            removeEntity(findEntityById(id));
        deleteRemovedEntities();
    }
    std::vector<int32_t> ids;
};

void tickEntities(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchRegistry registry(count);
    registry.updateEntities(0.5); // activations happen once, at the first tick
    for (auto _ : state)
        registry.updateEntities(0.5);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["updated"] = double(registry.getUpdateList().size());
}
BENCHMARK(tickEntities)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same tick without timers: the walk's own cost per entity.
void tickEntitiesWithoutTimers(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchRegistry registry(count);
    for (int32_t id : registry.ids) {
        AbstractLevelEntity* e = registry.findEntityById(id);
        e->removeTimer("AI");
        e->removeTimer("blink");
    }
    registry.updateEntities(0.5);
    for (auto _ : state)
        registry.updateEntities(0.5);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(tickEntitiesWithoutTimers)->Arg(10000)->Unit(benchmark::kMicrosecond);

// An entity that lives for one update and then removes itself, as a finished explosion does.
class OneShotEntity : public BenchEntity {
public:
    explicit OneShotEntity(EntityRegistry& registry)
        : BenchEntity(0, 0)
        , registry(registry)
    {
    }
    bool update(double) override
    {
        registry.removeEntity(this);
        return true;
    }

private:
    EntityRegistry& registry;
};

// The tick of the first benchmark while one short-lived entity a tick comes and goes, followed by
// the main loop's deletion step.
void tickWithShortLivedEntities(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchRegistry registry(count);
    registry.updateEntities(0.5);
    for (auto _ : state) {
        auto* e = new OneShotEntity(registry);
        e->setFlags(ENTITY_STATUS_WANTS_UPDATE);
        benchmark::DoNotOptimize(registry.addEntity(e, true));
        registry.updateEntities(0.5); // its on-added call and its one update, which removes it
        registry.deleteRemovedEntities();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(tickWithShortLivedEntities)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Adding and deleting entities through the registry, as spawning and removal do.
void addRemoveDelete(benchmark::State& state)
{
    EntityRegistry registry;
    std::vector<AbstractLevelEntity*> batch(256);
    for (auto _ : state) {
        for (auto*& e : batch) {
            e = new BenchEntity(0, 0);
            e->setFlags(ENTITY_STATUS_WANTS_UPDATE);
            benchmark::DoNotOptimize(registry.addEntity(e, true));
        }
        registry.updateEntities(0.5);
        for (AbstractLevelEntity* e : batch)
            registry.removeEntity(e);
        registry.deleteRemovedEntities();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(batch.size()));
}
BENCHMARK(addRemoveDelete)->Unit(benchmark::kMicrosecond);

} // namespace
