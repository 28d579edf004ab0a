// World-map files: any lines give a world map or a refusal; its levels are placed, and tile tests
// across it find no dangling level.
#include <cstddef>
#include <cstdint>

#include "level/Overworld.h"
#include "level/Tilemap.h"
#include "tests/fuzz/LevelFuzzHost.h"

using namespace Brivell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestLevelHost& host = fuzzLevelHost();
    {
        Overworld map(&host, "fuzz.qmap");
        if (map.loadFromLines(fuzzLines(std::string_view(reinterpret_cast<const char*>(data), size)))) {
            for (const auto& [name, level] : map.getLevelsByName()) {
                level->setState(LEVEL_STATE_READY);
                level->getOrCreateLayer(0);
                CollisionQuery query;
                query.area = Rectangle(level->getX() - 8, level->getY() - 8, 32, 32);
                (void)level->findTileCollision(query, 0xFFFFFFFE);
            }
        }
    }
    host.levels.clear();
    return 0;
}
