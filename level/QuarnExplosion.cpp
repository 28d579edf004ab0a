/*
 * Runs bomb blasts and sprite bursts. Each update adds dt times the class's phase rate and removes
 * the entity through its level's host once the phase reaches the end phase. A blast first hits,
 * through hitArea, what lies under its bars and single pieces; hitArea asks onWasExploded of each
 * target and guards it with a shared timer. Drawing picks sheet frames from the phase.
 */
#include "level/QuarnExplosion.h"

#include <algorithm>
#include <vector>

#include "core/DrawList.h"
#include "core/Names.h"
#include "core/ResourceManager.h"
#include "level/Level.h"
#include "level/LevelHost.h"

namespace Brivell {

namespace {

const HashedString& blockExplodeTimer()
{
    // One name shared by all explosions, so the 500 ms guard holds across different blasts.
    static const HashedString name("_blockonWasExplode");
    return name;
}

// An entity that accepted a hit is not hit again by any explosion for this long.
constexpr int32_t HitGuardMs = 500;
// Edge length in pixels of one piece of the cross.
constexpr int32_t Piece = 32;
constexpr uint32_t HorizontalBar = EXPLOSION_PIECE_CENTER | EXPLOSION_PIECE_LEFT | EXPLOSION_PIECE_RIGHT;
constexpr uint32_t VerticalBar = EXPLOSION_PIECE_CENTER | EXPLOSION_PIECE_TOP | EXPLOSION_PIECE_BOTTOM;

// The explosion passes itself as the extra argument, so it never hits itself.
bool isExplosionTarget(AbstractLevelEntity* entity, void* explosion)
{
    return entity != explosion && entity->isVisible() && entity->isNetworkEntity();
}

void removeFromWorld(AbstractLevelEntity& entity)
{
    // Without a level or host nothing is removed and the entity stays.
    if (Level* level = entity.getLevel(); level && level->getHost())
        level->getHost()->removeLevelEntity(entity);
}

} // namespace

QuarnExplosion::QuarnExplosion(Level* level, double x, double y, int64_t power, uint32_t pieceMask)
    : AbstractLevelEntity(level, x, y)
    , power(uint32_t(std::clamp<int64_t>(power, 0, MaxPower)))
    , pieceMask(pieceMask)
{
    // Without a host no image is acquired and draw does nothing.
    if (level && level->getHost())
        image = ResourceRef<Image>::acquire(
            level->getHost()->getLevelResources(), HashedString("bomb1.png"), names().typeImage, true);
    clearFlags(ENTITY_STATUS_SOLID);
    setFlags(ENTITY_STATUS_WANTS_UPDATE);
}

QuarnExplosion::~QuarnExplosion() = default;

void QuarnExplosion::onRemoved() { image.reset(); }

bool QuarnExplosion::update(double dt)
{
    // Two arms plus the centre, as getWidth: power 2 gives 2 * 64 + 32 = 160 pixels, arm 64, and
    // the centre piece at x + 64, y + 64.
    const double size = power * 64.0 + Piece;
    const int32_t arm = int32_t(power) * Piece;
    const double cx = x + arm;
    const double cy = y + arm;
    // Each bar needs all its three pieces; a single piece is hit unless a bar already covered it.
    uint32_t done = 0;
    bool alive = true;
    const auto hit = [&](uint32_t pieces, bool unlessDone, const Rectangle& area) {
        // With mask CENTER|LEFT|RIGHT the horizontal bar covers all three in one query; the
        // vertical bar lacks TOP and BOTTOM, and the centre, left and right steps find their bits
        // done. With CENTER|TOP the centre and top arm are hit separately.
        if (!alive || (pieceMask & pieces) != pieces || (unlessDone && (done & pieces)))
            return;
        done |= pieces;
        alive = hitArea(area);
    };
    hit(HorizontalBar, false, Rectangle(x, cy, int32_t(size), Piece));
    hit(VerticalBar, false, Rectangle(cx, y, Piece, int32_t(size)));
    hit(EXPLOSION_PIECE_CENTER, true, Rectangle(cx, cy, Piece, Piece));
    hit(EXPLOSION_PIECE_LEFT, true, Rectangle(x, cy, arm, Piece));
    hit(EXPLOSION_PIECE_TOP, true, Rectangle(cx, y, Piece, arm));
    hit(EXPLOSION_PIECE_RIGHT, true, Rectangle(cx + Piece, cy, arm, Piece));
    hit(EXPLOSION_PIECE_BOTTOM, true, Rectangle(cx, cy + Piece, Piece, arm));
    // A blast removed by what it hit stops here without advancing.
    if (!alive)
        return true;
    // The end phase 4.0 is reached once dt adds up to 6.4.
    phase += dt * PhasePerUnit;
    if (phase >= EndPhase)
        removeFromWorld(*this);
    return true;
}

// The events of what is hit may remove other entities of the list, or the explosion itself.
bool QuarnExplosion::hitArea(const Rectangle& area)
{
    Level::EntityGrid* grid = level ? level->getEntityGrid() : nullptr;
    if (!grid)
        return true;
    // Targets are copied into a list first, because the events of one target may remove others or
    // this explosion.
    std::vector<AbstractLevelEntity*> targets;
    (void)grid->queryIntoList(area, true, targets, isExplosionTarget, this);
    for (AbstractLevelEntity* target : targets) {
        // Skips targets removed earlier in this loop or hit by any explosion in the last 500 ms.
        if (target->hasFlags(ENTITY_STATUS_REMOVED) || target->hasTimer(blockExplodeTimer()))
            continue;
        Rectangle overlap;
        (void)getIntersection(area, *target, overlap);
        // The guard is set only when the target accepts the hit.
        if (target->onWasExploded(*this, overlap))
            target->setTimer(blockExplodeTimer(), HitGuardMs);
        if (hasFlags(ENTITY_STATUS_REMOVED))
            return false;
    }
    return true;
}

// Client drawing: frame f of the sheet; the centre and vertical arms from column 32f, the
// horizontal arms from row 192 + 32f.
void QuarnExplosion::draw(DrawList& drawList, const IRectangle&, double, double, double depth)
{
    Image* sheet = image.get();
    if (!sheet)
        return;
    // Frame 0 to 4 from the phase, truncated.
    const uint32_t f = uint32_t(std::clamp(phase, 0.0, EndPhase));
    const uint32_t column = Piece * f;
    const uint32_t row = 192 + Piece * f;
    const double arm = double(power) * Piece;
    const double cx = x + arm;
    const double cy = y + arm;
    drawList.addImagePart(sheet, cx, cy, column, 96, Piece, Piece, depth);
    // Power 0 shows the centre piece alone.
    if (power == 0)
        return;
    drawList.addImagePart(sheet, x, cy, 0, row, Piece, Piece, depth);
    drawList.addImagePart(sheet, cx + arm, cy, 96, row, Piece, Piece, depth);
    drawList.addImagePart(sheet, cx, y, column, 32, Piece, Piece, depth);
    drawList.addImagePart(sheet, cx, cy + arm, column, 160, Piece, Piece, depth);
    // Middle pieces between centre and tips: power 3 puts left ones at x + 32 and x + 64, with the
    // tip at x and the centre at x + 96.
    for (uint32_t i = 1; i < power; ++i) {
        const double step = double(Piece) * i;
        drawList.addImagePart(sheet, x + step, cy, 32, row, Piece, Piece, depth);
        drawList.addImagePart(sheet, cx + step, cy, 64, row, Piece, Piece, depth);
        drawList.addImagePart(sheet, cx, y + step, column, 64, Piece, Piece, depth);
        drawList.addImagePart(sheet, cx, cy + arm - step, column, 128, Piece, Piece, depth);
    }
}

QuarnSpriteExplosion::QuarnSpriteExplosion(Level* level, double x, double y, uint32_t variant)
    : AbstractLevelEntity(level, x, y)
    , variant(variant)
{
    clearFlags(ENTITY_STATUS_SOLID);
    setFlags(ENTITY_STATUS_WANTS_UPDATE);
}

void QuarnSpriteExplosion::onAdded()
{
    if (!level || !level->getHost())
        return;
    ResourceManager& cache = level->getHost()->getLevelResources();
    // The burst keeps no reference: the sound is released as soon as it is acquired.
    if (Resource* sound = cache.acquire(HashedString("crush.wav"), names().typeSound, true))
        cache.release(sound);
}

void QuarnSpriteExplosion::draw(DrawList&, const IRectangle&, double, double, double) { }

bool QuarnSpriteExplosion::update(double dt)
{
    phase += dt * PhasePerUnit;
    if (phase >= EndPhase)
        removeFromWorld(*this);
    return true;
}

} // namespace Brivell
