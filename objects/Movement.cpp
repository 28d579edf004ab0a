// Moves by speed with collisions, and the tile under a point. A move is stopped by the bounds of
// the world (the world map, or the standalone level), by tiles of the entity's blocking mask on
// its layer and by other entities that block it; it then goes as far as the obstacle allows.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "level/LevelLink.h"
#include "level/Overworld.h"
#include "level/Tilemap.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/MovementBounds.h"
#include "objects/PropertyCodec.h"

namespace Brivell {

namespace {

// Blocking entities are looked for this far around the entity, once per move.
constexpr int32_t NeighbourMargin = 32;
// Sliding round a corner goes this many pixels per time unit, up to the next tile boundary.
constexpr double SlideSpeed = 2.5;

// A size in pixels of a test area: whole pixels, never negative, through the checked conversion.
int32_t pixels(double value) { return int32_t(std::clamp<int64_t>(toFieldInteger(value), 0, INT32_MAX)); }

// The blocking test of one move: tiles of the mask on the entity's layer, then the neighbours.
class BlockingTest {
public:
    BlockingTest(
        Level& level, uint32_t layer, uint32_t tileMask, std::vector<AbstractLevelEntity*>& neighbours)
        : level(level)
        , tileMask(tileMask)
        , neighbours(neighbours)
    {
        query.layer = layer;
    }

    // Leaves the hit rectangle of what blocked the area in hit().
    bool blocked(double areaX, double areaY, int32_t areaWidth, int32_t areaHeight)
    {
        query.area.setRect(areaX, areaY, areaWidth, areaHeight);
        if (level.findTileCollision(query, tileMask))
            return true;
        for (AbstractLevelEntity* entity : neighbours) {
            if (intersects(*entity, query.area)) {
                query.hit.setRect(entity->getX(), entity->getY(), entity->getWidth(), entity->getHeight());
                return true;
            }
        }
        return false;
    }
    const Rectangle& hit() const { return query.hit; }

private:
    Level& level;
    uint32_t tileMask;
    std::vector<AbstractLevelEntity*>& neighbours;
    CollisionQuery query;
};

// The corner slide after a move blocked along one axis: across it, towards the next tile boundary
// beyond the position when the entity fits there, else towards the one before it; SlideSpeed x dt
// at most, never past the boundary.
template <typename Free> std::optional<double> slideAcross(double position, double dt, Free freeAt)
{
    const double next = std::floor(position / TILE_SIZE) * TILE_SIZE + TILE_SIZE;
    if (freeAt(next))
        return std::min(position + SlideSpeed * dt, next);
    const double previous = std::ceil(position / TILE_SIZE) * TILE_SIZE - TILE_SIZE;
    if (freeAt(previous))
        return std::max(position - SlideSpeed * dt, previous);
    return std::nullopt;
}

} // namespace

bool clampToBounds(double& value, double size, double low, double high)
{
    if (value < low) {
        value = low;
        return true;
    }
    if (value + size >= high) {
        value = high - size;
        return true;
    }
    return false;
}

void AdvancedLevelObject::moveWithCollision(double dt, double hspeed, double vspeed, bool sliding)
{
    if ((hspeed == 0 && vspeed == 0) || !level)
        return;
    const int32_t w = solidWidth();
    const int32_t h = solidHeight();
    double dx = dt * hspeed;
    double dy = dt * vspeed;
    double nx = x + dx;
    double ny = y + dy;
    const Rectangle bounds = level->getWorldBounds();
    if (clampToBounds(nx, w, bounds.x, bounds.x + bounds.width))
        dx = 0;
    if (clampToBounds(ny, h, bounds.y, bounds.y + bounds.height))
        dy = 0;

    std::vector<AbstractLevelEntity*> neighbours;
    if (Level::EntityGrid* grid = level->getEntityGrid()) {
        const Rectangle around(x - NeighbourMargin, y - NeighbourMargin, pixels(w + 2.0 * NeighbourMargin),
            pixels(h + 2.0 * NeighbourMargin));
        grid->queryIntoList(around, true, neighbours, isOtherBlockingEntity, this);
    }
    BlockingTest test(*level, uint32_t(layer), blockingTiles, neighbours);
    if (!test.blocked(nx, ny, w, h)) {
        setX(nx);
        setY(ny);
        return;
    }

    const double edgeX = dx > 0 ? x + w : x + std::floor(dx);
    const double edgeY = dy > 0 ? y + h : y + std::floor(dy);
    const int32_t sx = pixels(std::ceil(std::abs(dx)));
    const int32_t sy = pixels(std::ceil(std::abs(dy)));

    // Diagonal: first up against the obstacle's side, then against its top or bottom.
    if (dx != 0 && dy != 0) {
        const double cx = dx > 0 ? test.hit().x - w : test.hit().x + test.hit().width;
        if (((dx > 0 && cx > x) || (dx < 0 && cx < x)) && !test.blocked(cx, edgeY, w, sy)) {
            setX(cx);
            setY(ny);
            return;
        }
        const double cy = dy > 0 ? test.hit().y - h : test.hit().y + test.hit().height;
        if (((dy > 0 && cy > y) || (dy < 0 && cy < y)) && !test.blocked(edgeX, cy, sx, h)) {
            setX(nx);
            setY(cy);
            return;
        }
    }

    if (dx != 0) {
        if (!test.blocked(edgeX, y, sx, h)) {
            setX(nx);
        } else {
            const Rectangle hit = test.hit();
            if (dx < 0 && x > hit.x + hit.width)
                setX(hit.x + hit.width);
            else if (dx > 0 && x + w < hit.x)
                setX(hit.x - w);
            if (sliding && dy == 0) {
                const double step = dx > 0 ? 1 : -1;
                const auto free = [&](double slideY) { return !test.blocked(x + step, slideY, w, h); };
                if (const std::optional<double> slid = slideAcross(y, dt, free))
                    setY(*slid);
            }
        }
    }

    if (dy == 0)
        return;
    if (!test.blocked(x, edgeY, w, sy)) {
        setY(ny);
        return;
    }
    const Rectangle hit = test.hit();
    if (dy < 0 && y > hit.y + hit.height)
        setY(hit.y + hit.height);
    else if (dy > 0 && y + h < hit.y)
        setY(hit.y - h);
    if (sliding && dx == 0) {
        const double step = dy > 0 ? 1 : -1;
        const auto free = [&](double slideX) { return !test.blocked(slideX, y + step, w, h); };
        if (const std::optional<double> slid = slideAcross(x, dt, free))
            setX(*slid);
    }
}

// Inside a world map a point beyond the entity's level is looked up in the neighbour there, which
// counts only once it is ready.
uint32_t AdvancedLevelObject::getTileAt(uint32_t layerIndex, double pointX, double pointY) const
{
    const Level* source = level;
    if (!source)
        return 0;
    if (const Overworld* overworld = source->getOverworld();
        overworld && !contains(*source, Rectangle(pointX, pointY, TILE_SIZE, TILE_SIZE))) {
        EntitySpatialGrid<Level>* grid = overworld->getLevelGrid();
        source = grid ? grid->itemAt(pointX, pointY) : nullptr;
        if (!source || source->getState() != LEVEL_STATE_READY)
            return 0;
    }
    const Tilemap* tiles = source->getLayer(layerIndex);
    if (!tiles)
        return 0;
    const int64_t column = toFieldInteger(std::floor((pointX - tiles->getX()) / TILE_SIZE));
    const int64_t row = toFieldInteger(std::floor((pointY - tiles->getY()) / TILE_SIZE));
    if (column < 0 || row < 0 || column >= tiles->getWidthTiles() || row >= tiles->getHeightTiles())
        return 0;
    return tiles->getTile(uint32_t(column), uint32_t(row));
}

void AdvancedLevelObject::standOnLink(const LevelLink* link)
{
    if (!link) {
        clearFlags(ENTITY_STATUS_ON_LINK);
        return;
    }
    if (!hasFlags(ENTITY_STATUS_ON_LINK))
        getEngine()->warpEntity(
            *this, link->destinationLevel, link->getDestinationX(*this), link->getDestinationY(*this));
}

} // namespace Brivell
