// The list of draw commands a drawing client fills each frame and sorts by depth. The server
// never fills one; the appenders exist so that the draw operations of its types are whole.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Brivell {

class Image;
class Tilemap;

enum class DrawKind : uint8_t { WholeImage = 0, ImagePart = 1, TileMap = 4 };

struct DrawCommand {
    double depth = 0;
    std::array<uint32_t, 2> header {};
    bool clip = false;
    std::array<int32_t, 4> clipRect {};
    DrawKind kind = DrawKind::WholeImage;
    Image* image = nullptr;
    double x = 0, y = 0;
    uint32_t sourceX = 0, sourceY = 0, sourceW = 0, sourceH = 0;
    const Tilemap* tiles = nullptr; // TileMap: the layer whose cells name the image's cells
};

class DrawList {
public:
    // Commands added later sort after earlier ones of the same depth by this much.
    static constexpr double DepthStep = 0.0000001;

    void addImage(Image* image, double x, double y, double depth);
    void addImagePart(Image* image, double x, double y, uint32_t sourceX, uint32_t sourceY, uint32_t sourceW,
        uint32_t sourceH, double depth);
    // Every cell of the layer, each a cellSize x cellSize part of the image.
    void addTileMap(const Tilemap* tiles, Image* image, double x, double y, uint32_t cellSize, double depth);

    std::array<uint32_t, 2> header {}; // copied into every command
    bool clip = false;
    std::array<int32_t, 4> clipRect {};
    std::vector<DrawCommand> commands;
    double depthOffset = 0;

private:
    DrawCommand& append(DrawKind kind, Image* image, double x, double y, double depth);
};

} // namespace Brivell
