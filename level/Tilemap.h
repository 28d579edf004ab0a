// One tile layer of a level: a grid of 16 x 16-pixel cells, each a tile word naming a tileset cell
// and a tile type. An entity by class, but owned by its level and never registered or updated.
#pragma once

#include <cstdint>
#include <vector>

#include "level/AbstractLevelEntity.h"

namespace Brivell {

class ByteBuffer;

// Tile word: row in bits 0-9, column in bits 10-19, type in bits 20-27; bits 28-31 kept as read.
constexpr uint32_t TILE_EMPTY = 0xFFFFF; // type 0, column 1023, row 1023
constexpr int32_t TILE_SIZE = 16;

constexpr uint32_t makeTileValue(uint32_t column, uint32_t row, uint32_t type)
{
    return ((type & 0xFF) << 20) | ((column & 0x3FF) << 10) | (row & 0x3FF);
}
constexpr uint32_t tileType(uint32_t tile) { return (tile >> 20) & 0xFF; }

class Tilemap : public AbstractLevelEntity {
public:
    // Every cell starts 0; levels fill the layers they make with TILE_EMPTY.
    Tilemap(Level* level, double x, double y, uint32_t widthTiles, uint32_t heightTiles, uint32_t layerIndex);

    int32_t getWidth() const override { return int32_t(widthTiles * TILE_SIZE); }
    int32_t getHeight() const override { return int32_t(heightTiles * TILE_SIZE); }
    // A drawing client's; the server never calls it.
    void draw(DrawList& drawList, const IRectangle& view, double x, double y, double depth) override;
    bool update(double) override { return false; }
    EntityKind getKind() const override { return ENTITY_KIND_TILEMAP; }
    double getDrawDepth() const override { return double(layerIndex); }

    uint32_t getWidthTiles() const { return widthTiles; }
    uint32_t getHeightTiles() const { return heightTiles; }
    uint32_t getLayerIndex() const { return layerIndex; }
    // Cells outside the layer read as 0; writes to them are dropped.
    uint32_t getTile(uint32_t column, uint32_t row) const
    {
        return column < widthTiles && row < heightTiles ? tiles[size_t(row) * widthTiles + column] : 0;
    }
    void setTile(uint32_t column, uint32_t row, uint32_t value)
    {
        if (column < widthTiles && row < heightTiles)
            tiles[size_t(row) * widthTiles + column] = value;
    }
    void fill(uint32_t value);
    const std::vector<uint32_t>& getTiles() const { return tiles; }

    // Position, size and every cell row by row, for the level sent to clients.
    void write(ByteBuffer& out) const;

private:
    uint32_t widthTiles;
    uint32_t heightTiles;
    uint32_t layerIndex;
    std::vector<uint32_t> tiles; // row-major
};

} // namespace Brivell
