#include "level/Tilemap.h"

#include <algorithm>

#include "core/ByteBuffer.h"
#include "core/Rectangle.h"

namespace Brivell {

Tilemap::Tilemap(
    Level* level, double x, double y, uint32_t widthTiles, uint32_t heightTiles, uint32_t layerIndex)
    : AbstractLevelEntity(level, x, y)
    , widthTiles(widthTiles)
    , heightTiles(heightTiles)
    , layerIndex(layerIndex)
    , tiles(size_t(widthTiles) * heightTiles, 0)
{
}

void Tilemap::fill(uint32_t value) { std::fill(tiles.begin(), tiles.end(), value); }

void Tilemap::write(ByteBuffer& out) const
{
    out.writeU24(uint32_t(truncateToInt32(x)));
    out.writeU24(uint32_t(truncateToInt32(y)));
    out.writeU24(widthTiles);
    out.writeU24(heightTiles);
    for (uint32_t tile : tiles)
        out.writeU32(tile);
}

} // namespace Brivell
