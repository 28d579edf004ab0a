// Draw list appenders.
#include "core/DrawList.h"

namespace Brivell {

// Each command copies the list's header and, when clip is set, its clipRect; depthOffset then
// grows by DepthStep, so three commands at depth 1 get 1, 1.0000001 and 1.0000002 and keep their
// order when sorted.
DrawCommand& DrawList::append(DrawKind kind, Image* image, double x, double y, double depth)
{
    // The reference lives in the vector, so a later append may move it; callers fill it before
    // appending again.
    DrawCommand& command = commands.emplace_back();
    command.depth = depth + depthOffset;
    command.header = header;
    if (clip) {
        command.clip = true;
        command.clipRect = clipRect;
    }
    command.kind = kind;
    command.image = image;
    command.x = x;
    command.y = y;
    depthOffset += DepthStep;
    return command;
}

void DrawList::addImage(Image* image, double x, double y, double depth)
{
    append(DrawKind::WholeImage, image, x, y, depth);
}

void DrawList::addImagePart(Image* image, double x, double y, uint32_t sourceX, uint32_t sourceY,
    uint32_t sourceW, uint32_t sourceH, double depth)
{
    DrawCommand& command = append(DrawKind::ImagePart, image, x, y, depth);
    command.sourceX = sourceX;
    command.sourceY = sourceY;
    command.sourceW = sourceW;
    command.sourceH = sourceH;
}

void DrawList::addTileMap(
    const Tilemap* tiles, Image* image, double x, double y, uint32_t cellSize, double depth)
{
    DrawCommand& command = append(DrawKind::TileMap, image, x, y, depth);
    command.tiles = tiles;
    // A tile map keeps its cell size in sourceW and sourceH.
    command.sourceW = cellSize;
    command.sourceH = cellSize;
}

} // namespace Brivell
