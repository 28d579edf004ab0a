// Area queries of an entity grid over 4096 x 4096 pixels holding 10,000 entities.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/BenchEntity.h"
#include "level/EntitySpatialGrid.h"

using namespace Brivell;

namespace {

// Every entity is 32 x 32 pixels, so positions are drawn from 0 to WorldSize - 32 and the grid
// covers 0..4096 on both axes.
constexpr int32_t WorldSize = 4096;
constexpr int EntityCount = 10000;

struct Fixture {
    Fixture()
        : grid(0, 0, WorldSize, WorldSize)
    {
        // A fixed seed places the same entities and query corners on every run, so results compare
        // between runs.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> position(0, WorldSize - 32);
        for (int i = 0; i < EntityCount; ++i) {
            entities.push_back(std::make_unique<BenchEntity>(position(random), position(random)));
            grid.insert(entities.back().get());
        }
        // Corners run from -64 to 4096, so some query areas begin above or left of the world and
        // some reach past its far edge; each benchmark sets the width and height.
        std::uniform_real_distribution<double> corner(-64, WorldSize);
        for (int i = 0; i < 1024; ++i)
            areas.emplace_back(corner(random), corner(random), 0, 0);
    }
    EntitySpatialGrid<AbstractLevelEntity> grid;
    // These own the entities, while the grid holds only raw pointers to them.
    std::vector<std::unique_ptr<BenchEntity>> entities;
    std::vector<Rectangle> areas;
};

// state.range(0): side of the square query area; state.range(1): exact test.
void queryIntoList(benchmark::State& state)
{
    Fixture f;
    const int32_t side = int32_t(state.range(0));
    const bool exact = state.range(1) != 0;
    for (Rectangle& area : f.areas)
        area.width = area.height = side;
    std::vector<AbstractLevelEntity*> out;
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        out.clear();
        // The 1024 areas are used in turn. The returned values are summed, and the found counter
        // reports their average per query.
        found += f.grid.queryIntoList(f.areas[i++ % f.areas.size()], exact, out, nullptr, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(double(found) / double(state.iterations()));
}
// Pairs are (side, exact). Side 256 runs both with and without the exact test, so that test's cost
// shows on its own.
BENCHMARK(queryIntoList)->Args({64, 1})->Args({256, 1})->Args({256, 0})->Args({1024, 1});

void findFirstBlocking(benchmark::State& state)
{
    Fixture f;
    for (Rectangle& area : f.areas)
        area.width = area.height = 32;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.grid.findFirst(f.areas[i++ % f.areas.size()], true, nullptr, nullptr));
    }
}
BENCHMARK(findFirstBlocking);

void moveEntities(benchmark::State& state)
{
    Fixture f;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> step(-8, 8);
    size_t i = 0;
    for (auto _ : state) {
        BenchEntity* e = f.entities[i++ % f.entities.size()].get();
        // Steps of up to 8 pixels are clamped to 0..4064, so the entity stays inside the grid. The
        // grid is then told of the move through update.
        e->setX(std::clamp(e->getX() + step(random), 0.0, double(WorldSize - 32)));
        e->setY(std::clamp(e->getY() + step(random), 0.0, double(WorldSize - 32)));
        f.grid.update(e);
    }
}
BENCHMARK(moveEntities);

} // namespace
