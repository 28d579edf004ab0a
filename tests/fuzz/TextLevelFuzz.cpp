// Text level files: any lines give a level or a refusal, and the level answers tile tests.
#include <cstddef>
#include <cstdint>

#include "level/Tilemap.h"
#include "tests/fuzz/LevelFuzzHost.h"

using namespace Brivell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestLevelHost& host = fuzzLevelHost();
    Level level(&host, 0, 0, "fuzz.nw");
    if (!level.readTextLevel(fuzzLines(std::string_view(reinterpret_cast<const char*>(data), size))))
        return 0;
    level.setState(LEVEL_STATE_READY);
    CollisionQuery query;
    query.area = Rectangle(-8, -8, 1100, 1100);
    (void)level.findTileCollision(query, 0xFFFFFFFE);
    return 0;
}
