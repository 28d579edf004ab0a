// Watchers of a level: the player-enters and player-leaves events, and the introductions that
// bring a watcher and the level's networked entities up to date with each other. Every walk goes
// over a snapshot, since events run scripts that may add or remove entities meanwhile; what was
// removed during the walk is skipped.
#include <optional>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/LevelWatcherRelay.h"
#include "objects/ObjectEvents.h"
#include "objects/Player.h"
#include "objects/Weapons.h"
#include "script/SerializedValue.h"

namespace Brivell {

namespace {

// The argument count goes out as a single byte, so at most 255 arguments are sent.
constexpr uint32_t MaxLocalObjectArguments = 0xFF;

using Snapshot = std::vector<AbstractLevelEntity*>;

// A copy of the set, so scripts run by events can add or remove entities without disturbing the
// loop over it.
Snapshot snapshotOf(const std::unordered_set<AbstractLevelEntity*>& set) { return {set.begin(), set.end()}; }

// Entities removed while a walk runs stay in the snapshot; every step rechecks this flag before
// touching them.
bool isRemoved(const AbstractLevelEntity& entity) { return entity.hasFlags(ENTITY_STATUS_REMOVED); }

// Unchecked cast: callers pass only entities of ENTITY_KIND_PLAYER or members of the level's
// players set.
Player& asPlayer(AbstractLevelEntity& entity) { return static_cast<Player&>(entity); }

// The class of an object, sent to the player before anything of the object.
void sendClassOf(AdvancedLevelObject& object, Player& player)
{
    // Nothing is sent when no class services are installed or the entity is not an object, such as
    // a player.
    INpcClassServices* services = getNpcClassServices();
    if (!services || object.getKind() != ENTITY_KIND_OBJECT)
        return;
    if (NpcClass* npcClass = services->getObjectClass(object))
        player.sendNpcClass(*npcClass);
}

// What viewer must be sent of object: its creation data at first sight, its changes since.
bool introduce(AdvancedLevelObject& object, Player& viewer)
{
    ByteBuffer message;
    // introduceTo fills message and picks one of three cases; only Create returns true, which
    // addWatcher uses to send a player's full state the other way.
    switch (object.introduceTo(viewer, message)) {
    case AdvancedLevelObject::Introduction::Create:
        sendClassOf(object, viewer);
        viewer.sendPacket(message, false);
        return true;
    case AdvancedLevelObject::Introduction::Refresh: viewer.sendPacket(message, false); return false;
    case AdvancedLevelObject::Introduction::Nothing: return false;
    }
    return false;
}

void sendFullState(AdvancedLevelObject& entity, Player& to)
{
    ByteBuffer message(SERVER_PACKET_ENTITY_CREATE);
    entity.writeFullState(&to, message);
    to.sendPacket(message, false);
}

// Example: a last change at 12.5 with since 12.5 sends nothing; at 13.0 it sends a refresh holding
// the changes after 12.5.
void sendStateSince(AdvancedLevelObject& entity, Player& to, double since)
{
    if (entity.getLastChangeTime() <= since)
        return;
    ByteBuffer message(SERVER_PACKET_ENTITY_REFRESH);
    message.writeU24(entity.getNetworkId());
    entity.writeStateSince(&to, message, since);
    to.sendPacket(message, false);
}

} // namespace

// Events run first, so scripts react to the arrival before any introduction; if one removes the
// entity, nothing is introduced.
void Level::addWatcher(AdvancedLevelObject& entity)
{
    const bool isPlayer = entity.getKind() == ENTITY_KIND_PLAYER;
    if (isPlayer) {
        // Counted before the walks; the wake-up below relies on the count being 1 for the first
        // player.
        ++watchingPlayers;
        for (AbstractLevelEntity* other : snapshotOf(entities))
            if (other != &entity && other->hasEvent(OBJECT_EVENT_PLAYER_ENTERS) && !isRemoved(*other))
                (void)other->onPlayerEnters(asPlayer(entity));
    } else if (entity.getKind() == ENTITY_KIND_OBJECT && entity.hasEvent(OBJECT_EVENT_PLAYER_ENTERS)) {
        for (AbstractLevelEntity* player : snapshotOf(players))
            if (!isRemoved(*player) && !isRemoved(entity))
                (void)entity.onPlayerEnters(asPlayer(*player));
    }
    if (isRemoved(entity))
        return;

    if (isPlayer) {
        Player& watcher = asPlayer(entity);
        MorvaEngine* engine = getEngine();
        for (AbstractLevelEntity* other : snapshotOf(entities)) {
            if (other == &entity || isRemoved(*other) || isRemoved(entity))
                continue;
            // Only the first watching player wakes sleeping entities and has the engine activate
            // them again.
            if (watchingPlayers == 1 && other->hasFlags(ENTITY_STATUS_ASLEEP)) {
                other->clearFlags(ENTITY_STATUS_ASLEEP);
                engine->activateEntity(other);
            }
            if (!other->isNetworkEntity())
                continue;
            auto& object = static_cast<AdvancedLevelObject&>(*other);
            const bool firstSight = introduce(object, watcher);
            if (isRemoved(object) || isRemoved(entity))
                continue;
            // Objects are only recorded as known; players also learn of the watcher, below.
            if (object.getKind() != ENTITY_KIND_PLAYER) {
                (void)watcher.markKnown(object);
                continue;
            }
            Player& otherPlayer = asPlayer(object);
            // When the other player was just created on the watcher's client, the watcher's full
            // state is sent to that player as well.
            if (firstSight)
                sendFullState(watcher, otherPlayer);
            // The value markKnown returns is the since time; only the watcher's changes after it
            // are sent, and nothing when there are none.
            sendStateSince(watcher, otherPlayer, watcher.markKnown(otherPlayer));
        }
    } else if (entity.getKind() == ENTITY_KIND_OBJECT) {
        // A new object is introduced to every player already in the level, unless a script removed
        // either of them meanwhile.
        for (AbstractLevelEntity* player : snapshotOf(players)) {
            if (isRemoved(*player) || isRemoved(entity))
                continue;
            Player& viewer = asPlayer(*player);
            (void)introduce(entity, viewer);
            if (!isRemoved(entity) && !isRemoved(viewer))
                (void)viewer.markKnown(entity);
        }
    }
}

void Level::removeWatcher(AdvancedLevelObject& entity)
{
    if (entity.getKind() == ENTITY_KIND_PLAYER) {
        // Never goes below 0 on a removal without a matching add.
        if (watchingPlayers > 0)
            --watchingPlayers;
        for (AbstractLevelEntity* other : snapshotOf(entities))
            if (other != &entity && other->hasEvent(OBJECT_EVENT_PLAYER_LEAVES) && !isRemoved(*other))
                (void)other->onPlayerLeaves(asPlayer(entity));
    } else if (entity.getKind() == ENTITY_KIND_OBJECT && entity.hasEvent(OBJECT_EVENT_PLAYER_LEAVES)) {
        for (AbstractLevelEntity* player : snapshotOf(players))
            if (!isRemoved(*player) && !isRemoved(entity))
                (void)entity.onPlayerLeaves(asPlayer(*player));
    }
}

// A client-side object made by a script: the class, then its creation message; the level keeps
// nothing of it.
void Level::sendLocalObject(Player& player, double atX, double atY, NpcClass& npcClass,
    const std::vector<sgs_Variable>& extraArguments)
{
    // The class goes first so the client has it before the creation message refers to it by name.
    player.sendNpcClass(npcClass);
    ByteBuffer message(SERVER_PACKET_ENTITY_CREATE);
    message.writeU8(ENTITY_KIND_OBJECT);
    message.writeU24(0);
    message.writeString(name.text(), 1);
    // Positions are truncated to whole pixels and sent in 24 bits.
    message.writeU24(uint32_t(truncateToInt32(atX)));
    message.writeU24(uint32_t(truncateToInt32(atY)));
    // Shape sizes keep their low 16 bits; a width of 70000 goes as 4464.
    message.writeU16(uint32_t(npcClass.getShapeWidth()) & 0xFFFF);
    message.writeU16(uint32_t(npcClass.getShapeHeight()) & 0xFFFF);
    message.writeString(npcClass.getName().text(), 1);
    // Example: 300 extra arguments send a count of 255 and only the first 255 values.
    const uint32_t count = uint32_t(std::min<size_t>(extraArguments.size(), MaxLocalObjectArguments));
    message.writeU8(count);
    sgs_Context* C = getEngine()->getScriptEngine();
    // An argument too long for its u16 length goes as the length 0, as a trigger argument does:
    // cut bytes would be no value a client can read.
    for (uint32_t i = 0; i < count; ++i) {
        // A value that cannot be serialized also goes as length 0, keeping the count and order of
        // arguments the client reads.
        const std::optional<std::string> bytes = serializeScriptValue(C, extraArguments[i]);
        if (bytes && bytes->size() <= 0xFFFF)
            message.writeString(*bytes, 2);
        else
            message.writeU16(0);
    }
    player.sendPacket(message, false);
}

// The relay only forwards: levels do the watcher work, players the sending.
void LevelWatcherRelay::addWatcher(Level& level, AdvancedLevelObject& entity) { level.addWatcher(entity); }

void LevelWatcherRelay::removeWatcher(Level& level, AdvancedLevelObject& entity)
{
    level.removeWatcher(entity);
}

void LevelWatcherRelay::sendPacket(AbstractLevelEntity& player, const ByteBuffer& message, bool unreliable)
{
    // The cast relies on the interface's rule that player is an entity of ENTITY_KIND_PLAYER.
    asPlayer(player).sendPacket(message, unreliable);
}

void LevelWatcherRelay::sendBulk(AbstractLevelEntity& player, const ByteBuffer& message)
{
    // Goes through the player's own bulk path rather than the default, which sends it as a
    // reliable packet.
    asPlayer(player).sendBulk(message);
}

} // namespace Brivell
