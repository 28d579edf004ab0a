// Moves of entities between levels: by level links and script warps, at joins, and across the
// border between two levels of a world map (a seamless move, which keeps the position).
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/Console.h"
#include "core/MessageTypes.h"
#include "engine/MorvaEngine.h"
#include "engine/WarpedPlayers.h"
#include "level/Level.h"
#include "level/Overworld.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/INetworkRelay.h"
#include "objects/PropertyCodec.h"

namespace Brivell {

namespace {

// A seamless move keeps the entity where it walked unless the target's idea of it is further off.
constexpr double SeamlessTolerance = 64.0;
// A player arriving by a warp is sent its level and the neighbours that meet this margin.
constexpr int32_t ArrivalMargin = 500;

bool isWorldMapName(std::string_view name) { return name.ends_with(".qmap"); }

AdvancedLevelObject* asNetworked(AbstractLevelEntity& entity)
{
    return entity.isNetworkEntity() ? dynamic_cast<AdvancedLevelObject*>(&entity) : nullptr;
}

bool isPlayer(const AbstractLevelEntity& entity) { return entity.getKind() == ENTITY_KIND_PLAYER; }

} // namespace

void MorvaEngine::moveEntityToLevel(AbstractLevelEntity& entity, const HashedString& targetName,
    Level& target, double x, double y, bool betweenNeighbours)
{
    (void)moveEntityToLevel(entity, targetName, &target, x, y, betweenNeighbours);
}

// What an entity carries moves with it, and what that carries, each entity once: a chain is walked
// in a loop, never by recursion. The messages go out from the far end of the chain back to the
// entity, so that clients learn of a load's move before its carrier's.
bool MorvaEngine::moveEntityToLevel(AbstractLevelEntity& entity, const HashedString& levelName, Level* level,
    double x, double y, bool seamless)
{
    std::vector<AbstractLevelEntity*> moved;
    std::unordered_set<AbstractLevelEntity*> seen;
    for (AbstractLevelEntity* next = &entity; next && seen.insert(next).second;) {
        if (!placeInLevel(*next, levelName, level, x, y, seamless))
            break;
        moved.push_back(next);
        AdvancedLevelObject* networked = asNetworked(*next);
        next = networked ? networked->getCarried() : nullptr;
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        announceLevelChange(**it, level, seamless);
    return !moved.empty();
}

bool MorvaEngine::placeInLevel(AbstractLevelEntity& entity, const HashedString& levelName, Level* level,
    double x, double y, bool seamless)
{
    if (entity.hasFlags(ENTITY_STATUS_REMOVED | ENTITY_STATUS_HELD))
        return false;
    if (level)
        ensureLevelLoaded(*level);
    if (Level* old = entity.getLevel()) {
        entity.onLeaveLevel();
        old->removeEntity(&entity);
    } else {
        consoleLine(ConsoleSource::charged(), "REMOVING NULL FROM : %p",
            static_cast<const void*>(&entity.getLevelName()));
        if (const auto it = levelWaiters.find(entity.getLevelName()); it != levelWaiters.end()) {
            it->second.erase(&entity);
            if (it->second.empty())
                levelWaiters.erase(it);
        }
    }
    if (level) {
        if (const auto it = levelWaiters.find(levelName); it != levelWaiters.end()) {
            const EntitySet waiting = std::move(it->second);
            levelWaiters.erase(it);
            for (AbstractLevelEntity* waiter : waiting) {
                waiter->setLevel(level);
                level->addEntity(waiter);
                activateEntity(waiter);
            }
        }
    }

    if (!seamless) {
        entity.setX(x);
        entity.setY(y);
        entity.setFlags(ENTITY_STATUS_ON_LINK);
    } else {
        if (std::abs(entity.getX() - x) > SeamlessTolerance)
            entity.setX(x);
        if (std::abs(entity.getY() - y) > SeamlessTolerance)
            entity.setY(y);
    }
    if (level)
        level->addEntity(&entity);
    else
        levelWaiters[levelName].insert(&entity);
    entity.setLevelName(levelName);
    entity.setLevel(level);

    AdvancedLevelObject* networked = asNetworked(entity);
    if (networked && isPlayer(entity) && !seamless && level)
        sendLevelsAround(*networked, *level);
    entity.onEnterLevel();
    return true;
}

// The level itself, or in a world map the level and its neighbours.
void MorvaEngine::sendLevelsAround(AdvancedLevelObject& player, Level& level)
{
    std::unordered_set<Level*> around;
    Overworld* overworld = level.getOverworld();
    if (EntitySpatialGrid<Level>* grid = overworld ? overworld->getLevelGrid() : nullptr) {
        const Rectangle area(level.getX() - ArrivalMargin, level.getY() - ArrivalMargin,
            level.getWidth() + 2 * ArrivalMargin, level.getHeight() + 2 * ArrivalMargin);
        grid->queryIntoSet(area, false, around, nullptr, nullptr);
    } else {
        around.insert(&level);
    }
    for (Level* each : around) {
        ensureLevelLoaded(*each);
        if (warpedPlayers)
            warpedPlayers->sendLevel(player, *each);
    }
}

void MorvaEngine::announceLevelChange(AbstractLevelEntity& entity, Level* level, bool seamless)
{
    AdvancedLevelObject* networked = asNetworked(entity);
    if (!networked || !level)
        return;
    ByteBuffer message(SERVER_PACKET_LEVEL_CHANGE);
    message.writeU24(networked->getNetworkId());
    message.writeString(level->getName().text(), 1);
    message.writeU8(seamless ? 1 : 0);
    message.writeU24(uint32_t(toFieldInteger(entity.getX() - level->getX())));
    message.writeU24(uint32_t(toFieldInteger(entity.getY() - level->getY())));
    if (isPlayer(entity) && !seamless) {
        if (warpedPlayers)
            warpedPlayers->forcePosition(*networked);
        if (INetworkRelay* relay = AdvancedLevelObject::getRelay())
            relay->sendPacket(entity, message, false);
    }
    networked->sendToKnown(message, false);
}

// A world-map name is resolved once: a level of the map that is itself named like a world map is
// then taken as a level, so that a map naming itself cannot keep the warp going round.
void MorvaEngine::warpEntity(AbstractLevelEntity& entity, const HashedString& name, double x, double y)
{
    if (entity.hasFlags(ENTITY_STATUS_HELD))
        return;
    HashedString target = name;
    if (isWorldMapName(name.text())) {
        Overworld* overworld = loadOverworld(name, {});
        EntitySpatialGrid<Level>* grid = overworld ? overworld->getLevelGrid() : nullptr;
        if (Level* inMap = grid ? grid->itemAt(x, y) : nullptr) {
            x -= inMap->getX();
            y -= inMap->getY();
            target = inMap->getName();
        }
        if (entity.hasFlags(ENTITY_STATUS_HELD))
            return;
    }
    Level* level = isServer || isClient ? getLevel(target, {}, true) : findLevel(target);
    if (!level) {
        (void)moveEntityToLevel(entity, target, nullptr, x, y, false);
        return;
    }
    if (level == entity.getLevel()) {
        warpInsideLevel(entity, *level, x, y);
        return;
    }
    if (level->getState() != LEVEL_STATE_FAILED)
        (void)moveEntityToLevel(entity, target, level, level->getX() + x, level->getY() + y, false);
}

void MorvaEngine::warpInsideLevel(AbstractLevelEntity& entity, Level& level, double x, double y)
{
    entity.setX(level.getX() + x);
    entity.setY(level.getY() + y);
    entity.setFlags(ENTITY_STATUS_ON_LINK);
    if (AdvancedLevelObject* networked = asNetworked(entity)) {
        networked->markPropertyChanged(PROP_X, true);
        networked->markPropertyChanged(PROP_Y, true);
        if (isPlayer(entity) && warpedPlayers) {
            warpedPlayers->forcePosition(*networked);
            warpedPlayers->clearMovedByClient(*networked);
        }
    }
    if (entity.hasFlags(ENTITY_STATUS_REMOVED))
        return;
    if (Level::EntityGrid* grid = level.getEntityGrid())
        grid->update(&entity);
}

void MorvaEngine::broadcastSound(const HashedString& sound, AdvancedLevelObject& entity)
{
    INetworkRelay* relay = AdvancedLevelObject::getRelay();
    if (!relay)
        return;
    ByteBuffer message(SERVER_PACKET_PLAY_SOUND);
    message.writeU24(entity.getNetworkId());
    message.writeString(sound.text(), 1);
    // A copy: telling a level of a new watcher may run scripts that change the set.
    const AdvancedLevelObject::LevelSet watched = entity.updateWatchedLevels(false);
    for (Level* level : watched) {
        for (AbstractLevelEntity* player : level->getPlayers())
            relay->sendPacket(*player, message, true);
    }
}

} // namespace Brivell
