// Moves that run over several updates: linear moves (pushes), the flight of a thrown entity with
// its hits on others, and the knockback of a hurt entity. Each advances by the tick step dt.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/MovementBounds.h"
#include "objects/ObjectEvents.h"
#include "objects/TimerNames.h"

namespace Brivell {

namespace {

// A flight starts this high and falls 15 per time unit: it lands after 6 time units.
constexpr double ThrowAltitude = 90.0;
constexpr double ThrowFallSpeed = 15.0;
// Above this altitude the entity flies over whatever lies below.
constexpr double ThrowClearAltitude = 74.0;
// By landing a throw has gone this far along its direction, and this far down when thrown sideways.
constexpr double ThrowReach = 120.0;
constexpr double ThrowDrop = 32.0;
// An entity hit by a flight, or hurt, is spared the same for this long (milliseconds).
constexpr int32_t PeltBlockTime = 500;
constexpr int32_t InvulnerableTime = 500;
// A knockback lasts while its timer, starting here, falls by 7.5 per time unit, and moves the
// entity 15 pixels per time unit.
constexpr double HurtTime = 48.0;
constexpr double HurtFallSpeed = 7.5;
constexpr double KnockbackSpeed = 15.0;

const HashedString& invulnerableTimer()
{
    static const HashedString name("__invulerable");
    return name;
}

// The entities a flight hits: any other that handles onWasPelt and was not hit just before.
bool isPeltTarget(AbstractLevelEntity* entity, void* thrown)
{
    return entity != thrown && entity->hasEvent(OBJECT_EVENT_WAS_PELT) && !entity->hasTimer(blockPeltTimer());
}

// Where a flight is after the fraction done of its way.
void throwOffset(double dir, double done, double& offsetX, double& offsetY)
{
    offsetX = offsetY = 0;
    if (dir == 3) {
        offsetX = ThrowReach * done;
        offsetY = ThrowDrop * done;
    } else if (dir == 1) {
        offsetX = -ThrowReach * done;
        offsetY = ThrowDrop * done;
    } else if (dir == 2) {
        offsetY = ThrowReach * done;
    } else if (dir == 0) {
        offsetY = -ThrowReach * done;
    }
}

} // namespace

const HashedString& blockPeltTimer()
{
    static const HashedString name("__blockPelt");
    return name;
}

bool AdvancedLevelObject::updateLinearMove(double dt)
{
    if (!level || !linearMove)
        return false;
    LinearMove& move = *linearMove;
    move.elapsed += dt;
    const bool ended = move.elapsed >= move.duration;
    if (ended)
        move.elapsed = move.duration;
    setX(move.startX + move.vx * move.elapsed);
    setY(move.startY + move.vy * move.elapsed);
    if (ended)
        linearMove.reset();
    return true;
}

void AdvancedLevelObject::startThrow(
    AbstractLevelEntity* thrower, double fromX, double fromY, int32_t throwDir)
{
    throwFlight.reset();
    setFlags(ENTITY_STATUS_IN_FLIGHT);
    throwFlight = std::make_unique<ThrowFlight>(ThrowFlight {
        thrower ? uint32_t(thrower->getId()) : 0, ThrowAltitude, double(throwDir), fromX, fromY});
    // The clients animate the flight from the throw message: no position goes out meanwhile.
    std::erase_if(
        changedProperties, [](const auto& entry) { return entry.first == PROP_X || entry.first == PROP_Y; });
    getEngine()->activateEntity(this);
}

void AdvancedLevelObject::updateThrowFlight(double dt)
{
    if (!level || !throwFlight)
        return;
    throwFlight->altitude = std::max(0.0, throwFlight->altitude - ThrowFallSpeed * dt);
    double offsetX = 0;
    double offsetY = 0;
    throwOffset(throwFlight->dir, (ThrowAltitude - throwFlight->altitude) / ThrowAltitude, offsetX, offsetY);
    const double targetX = throwFlight->startX + offsetX;
    const double targetY = throwFlight->startY + offsetY;
    AbstractLevelEntity* thrower = getEngine()->findEntityById(int32_t(throwFlight->thrower));
    if (thrower && thrower->hasFlags(ENTITY_STATUS_REMOVED))
        thrower = nullptr;

    const Rectangle target(targetX, targetY, solidWidth(), solidHeight());
    std::vector<AbstractLevelEntity*> hits;
    if (Level::EntityGrid* grid = level->getEntityGrid())
        grid->queryIntoList(target, true, hits, isPeltTarget, this);
    for (AbstractLevelEntity* hit : hits) {
        if (!hit->hasFlags(ENTITY_STATUS_REMOVED) && hit->onWasPelt(*this, thrower))
            hit->setTimer(blockPeltTimer(), PeltBlockTime);
    }
    // The events may have ended the flight or taken the entity out of its level.
    if (!level || !throwFlight)
        return;

    ThrowFlight& flight = *throwFlight;
    CollisionQuery ahead;
    ahead.area = target;
    if (flight.altitude > ThrowClearAltitude || !level->findTileCollision(ahead, ThrowBlockingTiles)) {
        setX(targetX);
        setY(targetY);
    } else {
        CollisionQuery here;
        here.area.setRect(x, y, solidWidth(), solidHeight());
        if (!level->findTileCollision(here, ThrowBlockingTiles)) {
            // Against the wall, on the side the entity came from.
            const Rectangle& wall = ahead.hit;
            if (flight.dir == 0)
                setY(wall.y + wall.height);
            else if (flight.dir == 1)
                setX(wall.x + wall.width);
            else if (flight.dir == 2)
                setY(wall.y - solidHeight());
            else if (flight.dir == 3)
                setX(wall.x - solidWidth());
        }
        flight.altitude = 0;
    }
    if (!hasFlags(ENTITY_STATUS_REMOVED)) {
        if (Level::EntityGrid* grid = level->getEntityGrid())
            grid->update(this);
    }
    if (flight.altitude > 0)
        return;

    // Landed. The record goes before the event, which may start another throw.
    clearFlags(ENTITY_STATUS_IN_FLIGHT);
    throwFlight.reset();
    level->handOverEntity(this);
    markPropertyChanged(PROP_X, true);
    markPropertyChanged(PROP_Y, true);
    onThrowLanded(
        thrower && thrower->isNetworkEntity() ? dynamic_cast<AdvancedLevelObject*>(thrower) : nullptr);
}

// A direction or damage that is not finite hurts nothing: a NaN knockback would put the entity
// outside every grid, and a NaN damage passes no comparison with the hearts.
bool AdvancedLevelObject::hurt(double dx, double dy, double damage)
{
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(damage))
        return false;
    if (hurtTimer > 0 || hasTimer(invulnerableTimer()))
        return false;
    hurtTimer = HurtTime;
    knockbackX = dx;
    knockbackY = dy;
    getEngine()->activateEntity(this);
    setTimer(invulnerableTimer(), InvulnerableTime);
    return true;
}

bool AdvancedLevelObject::hurtFrom(double pointX, double pointY, double damage)
{
    if (!std::isfinite(pointX) || !std::isfinite(pointY))
        return false;
    const double dx = x + solidWidth() * 0.5 - pointX;
    const double dy = y + solidHeight() * 0.5 - pointY;
    const double length = std::hypot(dx, dy);
    if (length == 0)
        return hurt(0, 0, damage);
    return hurt(dx / length, dy / length, damage);
}

// Each axis moves on its own, and only when neither a blocking entity nor a blocking tile is in
// the way; like a move by speed, the knockback stops at the bounds of the world.
bool AdvancedLevelObject::updateHurt(double dt, bool applyKnockback)
{
    if (hurtTimer <= 0)
        return false;
    if (applyKnockback && level) {
        const Rectangle bounds = level->getWorldBounds();
        CollisionQuery query;
        query.layer = uint32_t(layer);
        const auto free = [&](double areaX, double areaY) {
            query.area.setRect(areaX, areaY, solidWidth(), solidHeight());
            return !level->findEntityCollision(query, isOtherBlockingEntity, this)
                && !level->findTileCollision(query, blockingTiles);
        };
        if (knockbackX != 0) {
            double nx = x + dt * knockbackX * KnockbackSpeed;
            clampToBounds(nx, solidWidth(), bounds.x, bounds.x + bounds.width);
            if (free(nx, y))
                setX(nx);
        }
        if (knockbackY != 0) {
            double ny = y + dt * knockbackY * KnockbackSpeed;
            clampToBounds(ny, solidHeight(), bounds.y, bounds.y + bounds.height);
            if (free(x, ny))
                setY(ny);
        }
    }
    if (applyKnockback)
        setFlags(ENTITY_STATUS_MOVED);
    hurtTimer = std::max(0.0, hurtTimer - HurtFallSpeed * dt);
    return true;
}

} // namespace Brivell
