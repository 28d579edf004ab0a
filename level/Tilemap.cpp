#include "level/Tilemap.h"

#include <algorithm>

#include "core/ByteBuffer.h"
#include "core/DrawList.h"
#include "core/Image.h"
#include "core/Names.h"
#include "core/Rectangle.h"
#include "core/ResourceManager.h"
#include "level/Level.h"
#include "level/LevelHost.h"
#include "level/Overworld.h"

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

// The tileset image is the world map's for a level of one, else the level's; the first attempt to
// acquire it is remembered there, a failed one too, so it is never tried again.
void Tilemap::draw(DrawList& drawList, const IRectangle&, double drawX, double drawY, double depth)
{
    if (!level || !level->getHost())
        return;
    Overworld* overworld = level->getOverworld();
    Image*& image = overworld ? overworld->tilesetImageCache : level->tilesetImageCache;
    uint8_t& failed = overworld ? overworld->tilesetImageFailed : level->tilesetImageFailed;
    if (!image && !failed) {
        const HashedString& name = overworld ? overworld->getTilesetImage() : level->getTilesetImage();
        image = static_cast<Image*>(
            level->getHost()->getLevelResources().acquire(name, names().typeImage, true));
        failed = image ? 0 : 1;
    }
    if (image)
        drawList.addTileMap(this, image, drawX, drawY, TILE_SIZE, depth);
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
