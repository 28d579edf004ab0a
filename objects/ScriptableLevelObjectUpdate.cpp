// What a scripted object does in each tick while it is on the engine's update list: gravity,
// timers, movement, level links, touches by players, its own action animation, the throttled send
// of its changed properties, and falling asleep where no player watches.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "level/LevelLink.h"
#include "level/Tilemap.h"
#include "objects/INetworkRelay.h"
#include "objects/ObjectEvents.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"

namespace Brivell {

namespace {

constexpr int32_t TouchGuardMs = 200;
constexpr double LinkReach = 8.0;

// Tile type flags and actions that the character mode looks at.
constexpr uint32_t TileWater = 8;
constexpr uint32_t TileChair = 16;
constexpr uint32_t TileLava = 256;
constexpr uint32_t TileBed = 1024;
constexpr uint32_t TileBedHead = 2048;
constexpr int32_t ActionWalk = 1;
constexpr int32_t ActionSwim = 6;
constexpr int32_t ActionSit = 8;
constexpr int32_t ActionCarry = 10;
constexpr int32_t ActionCarryStill = 11;
constexpr int32_t ActionHurt = 12;
constexpr int32_t ActionSwimLava = 14;
constexpr int32_t ActionBed = 15;

double sign(double v) { return v < 0 ? -1.0 : v > 0 ? 1.0 : 0.0; }

bool isLink(StaticLevelEntity* item, void*) { return item->getKind() == ENTITY_KIND_LINK; }

bool isPlayer(AbstractLevelEntity* entity, void*) { return entity->getKind() == ENTITY_KIND_PLAYER; }

} // namespace

// A type of 32 or more has no flag: such a shift would be undefined.
uint32_t ScriptableLevelObject::tileFlagAt(double px, double py) const
{
    const uint32_t type = tileType(getTileAt(uint32_t(layer), px, py));
    return type < 32 ? 1u << type : 0;
}

bool ScriptableLevelObject::update(double dt)
{
    if (getLevel() && !hasFlags(ENTITY_STATUS_HELD)) {
        if (gravity != 0.0)
            (void)setVSpeed(std::min(vspeed + gravity * dt, terminalVelocity));
        updateTimers(dt);
        // A timer's script that removed the object ends its update: no move, landing or event.
        if (hasFlags(ENTITY_STATUS_REMOVED))
            return false;
        (void)updateLinearMove(dt);
        moveBySpeed(dt);
        updateThrowFlight(dt);
        (void)updateHurt(dt, true);
        if (hasFlags(ENTITY_STATUS_REMOVED))
            return false;
        if (characterMode)
            chooseCharacterAction();
        if (hasFlags(ENTITY_STATUS_MOVED)) {
            clearFlags(ENTITY_STATUS_MOVED);
            afterMove();
            if (hasFlags(ENTITY_STATUS_REMOVED))
                return false;
        }
    }
    if (!changedProperties.empty()) {
        if (now() < nextPropertySync)
            return true;
        sendPropertyUpdates();
        nextPropertySync = now() + propertySyncTime;
    }
    if (throwFlight || hurtTimer > 0.0)
        return true;
    Level* current = getLevel();
    if (current && current->getWatchingPlayers() == 0 && canSuspend) {
        setFlags(ENTITY_STATUS_ASLEEP);
        return false;
    }
    return hasTimers() || hspeed != 0.0 || vspeed != 0.0 || gravity != 0.0 || linearMove;
}

// Without blocking the object only stays inside the world's bounds.
void ScriptableLevelObject::moveBySpeed(double dt)
{
    if (!(movementFlags & MOVEMENT_FLAG_NO_BLOCKING)) {
        moveWithCollision(dt, hspeed, vspeed, (movementFlags & MOVEMENT_FLAG_SLIDING) != 0);
        return;
    }
    if (hspeed == 0.0 && vspeed == 0.0)
        return;
    const Rectangle bounds = level->getWorldBounds();
    double nx = x + hspeed * dt;
    double ny = y + vspeed * dt;
    if (nx < bounds.x)
        nx = bounds.x;
    else if (nx + solidWidth() >= bounds.x + bounds.width)
        nx = bounds.x + bounds.width - solidWidth();
    if (ny < bounds.y)
        ny = bounds.y;
    else if (ny + solidHeight() >= bounds.y + bounds.height)
        ny = bounds.y + bounds.height - solidHeight();
    (void)setX(nx);
    (void)setY(ny);
}

void ScriptableLevelObject::chooseCharacterAction()
{
    const uint32_t feet = tileFlagAt(x + 16, y + 18);
    const bool moving = hspeed != 0.0 || vspeed != 0.0;
    int32_t chosen = action;
    if (feet == TileWater) {
        chosen = ActionSwim;
    } else if (feet == TileLava) {
        chosen = ActionSwimLava;
    } else if (hurtTimer > 0.0) {
        chosen = ActionHurt;
    } else if (feet == TileChair) {
        chosen = ActionSit;
    } else if (feet == TileBed && tileFlagAt(x + 16, y - 1) == TileBedHead) {
        (void)setY(std::floor((y + 18) * 0.0625) * 16 - 16);
        chosen = ActionBed;
    } else if (carried) {
        chosen = moving ? ActionCarry : ActionCarryStill;
    } else if (moving) {
        chosen = ActionWalk;
    }
    setAction(chosen);
}

// The grid place, the level links and the touches of a move.
void ScriptableLevelObject::afterMove()
{
    Level* current = level;
    if (!current->handOverEntity(this)) {
        if (Level::EntityGrid* grid = current->getEntityGrid(); grid && !hasFlags(ENTITY_STATUS_REMOVED))
            grid->update(this);
        if (followLinks && scriptsRun())
            followLink(*current);
    }
    if (hasEvent(OBJECT_EVENT_PLAYER_TOUCHES_ME))
        touchPlayers();
    if (!throwFlight && !linearMove) {
        markPropertyChanged(PROP_X, true);
        markPropertyChanged(PROP_Y, true);
    }
}

// An object on a link is not warped again until it has left every link.
void ScriptableLevelObject::followLink(Level& current)
{
    Level::StaticGrid* grid = current.getStaticGrid();
    if (!grid)
        return;
    const Rectangle area(
        x + LinkReach * sign(hspeed), y + LinkReach * sign(vspeed), solidWidth(), solidHeight());
    auto* link = static_cast<LevelLink*>(grid->findFirst(area, true, isLink, nullptr));
    standOnLink(link);
}

// Each player hears of a touch at most once per TouchGuardMs.
void ScriptableLevelObject::touchPlayers()
{
    Level* current = getLevel();
    Level::EntityGrid* grid = current ? current->getEntityGrid() : nullptr;
    if (!grid)
        return;
    const Rectangle area(x + sign(hspeed), y + sign(vspeed), solidWidth(), solidHeight());
    std::vector<AbstractLevelEntity*> players;
    (void)grid->queryIntoList(area, true, players, isPlayer, nullptr);
    for (AbstractLevelEntity* player : players) {
        if (hasFlags(ENTITY_STATUS_REMOVED))
            return;
        if (player->hasFlags(ENTITY_STATUS_REMOVED))
            continue;
        const HashedString guard("__ptouched" + std::to_string(player->getId()));
        if (!hasTimer(guard) && onPlayerTouchesMe(static_cast<Player&>(*player)))
            setTimer(guard, TouchGuardMs);
    }
}

bool ScriptableLevelObject::updateLinearMove(double dt)
{
    const bool hadMove = linearMove != nullptr;
    const bool moved = AdvancedLevelObject::updateLinearMove(dt);
    if (hadMove && !linearMove) {
        markPropertyChanged(PROP_LINEAR_MOVE, true);
        markPropertyChanged(PROP_X, true);
        markPropertyChanged(PROP_Y, true);
    }
    return moved;
}

// A weapon's changes go to its holder alone.
void ScriptableLevelObject::sendPropertyUpdates()
{
    if (!owner) {
        AdvancedLevelObject::sendPropertyUpdates();
        return;
    }
    ByteBuffer message(SERVER_PACKET_PROPERTIES);
    message.writeU24(networkId);
    writeChangedPropertyList(message);
    if (INetworkRelay* relay = getRelay())
        relay->sendPacket(*owner, message, false);
}

} // namespace Brivell
