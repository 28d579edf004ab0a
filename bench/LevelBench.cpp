// Reading levels in both formats, and tile collision tests.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "level/Level.h"
#include "level/Tilemap.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

// The host is built once and shared by all benchmarks. Its tileset folder is added before the
// first level uses it, and the host is never deleted.
TestLevelHost& benchHost()
{
    static TestLevelHost* host = [] {
        auto* made = new TestLevelHost;
        made->addTilesetFolder();
        return made;
    }();
    return *host;
}

// 64 x 64 tiles on four full layers.
std::vector<std::string> textLevelLines()
{
    // There are 64 characters, so any index 0..63 picks one.
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::string> lines {"QLEVNW01"};
    for (int layer = 0; layer < 4; ++layer) {
        for (int row = 0; row < 64; ++row) {
            // Each line holds one row of one layer: 64 tiles after "BOARD 0 <row> 64 <layer> ",
            // giving 256 board lines after the header line.
            std::string line = "BOARD 0 " + std::to_string(row) + " 64 " + std::to_string(layer) + " ";
            for (int column = 0; column < 64; ++column) {
                // Each tile is two characters. For example, row 3, layer 1, column 10 gives 'E'
                // then 'K'.
                line += alphabet[(row + layer) % 64];
                line += alphabet[column];
            }
            lines.push_back(line);
        }
    }
    return lines;
}

void readTextLevel(benchmark::State& state)
{
    const std::vector<std::string> lines = textLevelLines();
    for (auto _ : state) {
        Level level(&benchHost(), 0, 0, "bench.nw");
        benchmark::DoNotOptimize(level.readTextLevel(lines));
    }
    // 4 layers x 64 x 64 = 16,384 tiles per read.
    state.SetItemsProcessed(state.iterations() * 4 * 64 * 64);
}
BENCHMARK(readTextLevel)->Unit(benchmark::kMicrosecond);

// 512 x 512 tiles on one layer, one chunk per row.
std::string jsonLevelText()
{
    std::string text = R"({"type":"level","version":"1.0","hcount":512,"vcount":512,"tileset":"pics1.json",)"
                       R"("tileLayers":[{"index":0,"chunks":[)";
    for (int row = 0; row < 512; ++row) {
        // Each chunk is [0,<row>,"..."], with a comma before every chunk but the first.
        text += (row ? ",[0," : "[0,") + std::to_string(row) + ",\"";
        for (int column = 0; column < 512; ++column)
            text += column ? " BAB" : "BAB";
        text += "\"]";
    }
    return text + "]}]}";
}

void readJsonLevel(benchmark::State& state)
{
    const std::string text = jsonLevelText();
    for (auto _ : state) {
        Level level(&benchHost(), 0, 0, "bench.lvl");
        benchmark::DoNotOptimize(level.readJsonLevelText(text));
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(readJsonLevel)->Unit(benchmark::kMillisecond);

// state.range(0): side of the square area in pixels, centred on the 1024 x 1024 level.
void findTileCollision(benchmark::State& state)
{
    Level level(&benchHost(), 0, 0, "bench.nw");
    level.setSize(1024, 1024);
    // Only tile (40, 40) is set. It lies well outside the centred 32-pixel area.
    level.getOrCreateLayer(0)->setTile(40, 40, makeTileValue(0, 0, 1));
    level.setState(LEVEL_STATE_READY);
    const int32_t side = int32_t(state.range(0));
    CollisionQuery query;
    // Side 32 gives Rectangle(496, 496, 32, 32). Side 1 << 20 starts at 512 - 524288 = -523776,
    // which extends far past the 1024-pixel level on every side.
    query.area = Rectangle(512 - side / 2, 512 - side / 2, side, side);
    for (auto _ : state)
        benchmark::DoNotOptimize(level.findTileCollision(query, 1u << 1));
}
BENCHMARK(findTileCollision)->Arg(32)->Arg(1 << 20)->Unit(benchmark::kNanosecond);

} // namespace
