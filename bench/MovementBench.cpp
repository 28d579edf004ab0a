// Moves: a move by speed among 1,000 entities and dense blocking tiles, and a warp between two
// levels of a world map.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/BenchEngine.h"
#include "level/Level.h"
#include "level/Tilemap.h"
#include "objects/AdvancedLevelObject.h"
#include "tests/support/PlainNetObject.h"

using namespace Brivell;

namespace {

// Levels are read only by an engine that runs as a server.
class MoveBenchEngine : public BenchEngine {
public:
    MoveBenchEngine() { isServer = 1; }
    void addFolder(const std::string& folder) { resourceManager.addSearchDirectory(folder); }
};

using Walker = Testing::PlainNetObject;

// A level of 64 x 64 tiles, a third of them blocking, and 1,000 solid 16-pixel entities on it;
// the walker starts from a cycle of places and moves in one of eight directions with sliding on.
void moveWithCollision(benchmark::State& state)
{
    MoveBenchEngine engine;
    Level* level = engine.createLevel("field");
    level->setSize(1024, 1024);
    Tilemap* tiles = level->getOrCreateLayer(0);
    std::mt19937 random(7);
    for (uint32_t row = 0; row < 64; ++row)
        for (uint32_t column = 0; column < 64; ++column)
            if (random() % 3 == 0)
                tiles->setTile(column, row, 1u << 20);
    level->setState(LEVEL_STATE_READY);
    std::vector<Walker*> crowd;
    for (int i = 0; i < 1000; ++i) {
        auto* other
            = new Walker(ENTITY_KIND_OBJECT, level, double(random() % 1000), double(random() % 1000), 16);
        if (engine.addEntity(other, false))
            crowd.push_back(other);
    }
    auto* walker = new Walker(ENTITY_KIND_OBJECT, level, 0, 0, 16);
    if (!engine.addEntity(walker, false))
        return;
    std::vector<std::pair<double, double>> starts;
    for (int i = 0; i < 256; ++i)
        starts.emplace_back(double(random() % 1000), double(random() % 1000));
    const double speeds[8][2] = {{3, 0}, {3, 3}, {0, 3}, {-3, 3}, {-3, 0}, {-3, -3}, {0, -3}, {3, -3}};

    size_t turn = 0;
    for (auto _ : state) {
        const auto [startX, startY] = starts[turn % starts.size()];
        const double* speed = speeds[turn % 8];
        walker->setX(startX);
        walker->setY(startY);
        level->getEntityGrid()->update(walker);
        walker->moveWithCollision(0.5, speed[0], speed[1], true);
        ++turn;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    engine.removeEntity(walker);
    for (Walker* other : crowd)
        engine.removeEntity(other);
    engine.deleteRemovedEntities();
}
BENCHMARK(moveWithCollision)->Unit(benchmark::kNanosecond);

// A player warped back and forth by world-map points between two levels that each hold 500
// objects; the world map and both levels are read before the timing starts.
void warpBetweenWorldMapLevels(benchmark::State& state)
{
    const std::string folder = "/tmp/warp-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/pair.qmap")
        << "WORLDMAP\nWIDTH 2\nHEIGHT 1\nLEVELNAMES\nwest.nw,east.nw\nLEVELNAMESEND\n";
    std::ofstream(folder + "/west.nw") << "QLEVNW01\n";
    std::ofstream(folder + "/east.nw") << "QLEVNW01\n";
    MoveBenchEngine engine;
    engine.addFolder(folder);
    Level* west = engine.loadOverworld("pair.qmap", {}) ? engine.findLevel("west.nw") : nullptr;
    Level* east = engine.findLevel("east.nw");
    if (!west || !east) {
        state.SkipWithError("the world map was not read");
        return;
    }
    engine.ensureLevelLoaded(*west);
    engine.ensureLevelLoaded(*east);
    std::vector<Walker*> all;
    std::mt19937 random(11);
    for (int i = 0; i < 1000; ++i) {
        Level* home = i % 2 == 0 ? west : east;
        auto* object = new Walker(
            ENTITY_KIND_OBJECT, home, home->getX() + double(random() % 992), double(random() % 992), 32);
        if (engine.addEntity(object, false))
            all.push_back(object);
    }
    auto* player = new Walker(ENTITY_KIND_PLAYER, west, 100, 100, 32);
    if (engine.addEntity(player, false))
        all.push_back(player);

    bool toEast = true;
    for (auto _ : state) {
        engine.warpEntity(*player, "pair.qmap", toEast ? 1500 : 500, 500);
        toEast = !toEast;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    for (Walker* entity : all)
        engine.removeEntity(entity);
    engine.deleteRemovedEntities();
    std::filesystem::remove_all(folder);
}
BENCHMARK(warpBetweenWorldMapLevels)->Unit(benchmark::kNanosecond);

} // namespace
