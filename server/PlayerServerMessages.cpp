// What a server player sends: through its own connection, by TCP or UDP, and to the players that
// watch the levels it watches.

#include "core/Console.h"
#include "core/MessageTypes.h"
#include "engine/GetEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/PropertyCodec.h"
#include "objects/Weapons.h"
#include "server/MorvaServer.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"

namespace Brivell {

namespace {

constexpr int32_t ForceThrowMs = 500;

} // namespace

const HashedString& PlayerServer::forceThrowTimer()
{
    // The name is built once, at the first call, and every call returns the same object.
    static const HashedString name("_FORCETHROW");
    return name;
}

bool PlayerServer::sendsByUdp() const
{
    // UDP is used only when there is a connection, its UDP port is not 0 and the client enabled
    // UDP.
    return connection && connection->udpPort() != 0 && connection->udpEnabled();
}

void PlayerServer::sendPacket(const ByteBuffer& message, bool unreliable)
{
    // A player without a client connection drops every message.
    if (!connection)
        return;
    // An unreliable message goes as a datagram only when sendsByUdp holds; reliable messages, and
    // unreliable ones to a client without UDP, are queued on TCP.
    if (unreliable && sendsByUdp())
        connection->queueDatagram(message);
    else
        connection->queuePacket(message);
}

// The message is passed, with this player, to MorvaServer::passOnTrigger, and its result is
// discarded.
void PlayerServer::sendBulk(const ByteBuffer& message)
{
    (void)static_cast<MorvaServer*>(getEngine())->passOnTrigger(*this, message);
}

void PlayerServer::queueBulk(const ByteBuffer& message)
{
    // Without a connection, the bulk message is dropped.
    if (connection)
        connection->queueBulk(message);
}

void PlayerServer::sendToWatchers(const ByteBuffer& message, bool unreliable)
{
    // The message goes to each player in every level this player watches, except this player
    // itself.
    for (Level* watched : updateWatchedLevels(false))
        for (AbstractLevelEntity* other : watched->getPlayers())
            if (other != this)
                static_cast<Player*>(other)->sendPacket(message, unreliable);
}

void PlayerServer::sendLevel(Level& target)
{
    // The level is recorded before its contents are written, so each level is sent at most once
    // per player, and nothing is sent when writeContents reports false.
    if (!sentLevels.insert(&target).second)
        return;
    ByteBuffer message(SERVER_PACKET_LEVEL);
    if (target.writeContents(*this, message))
        sendPacket(message, false);
}

void PlayerServer::sendNpcClass(NpcClass& npcClass)
{
    if (!sentClasses.insert(&npcClass).second)
        return;
    ByteBuffer message(SERVER_PACKET_NPC_CLASS);
    message.writeString(npcClass.getName().text(), 1);
    // A flag byte tells the client whether the four image-part fields follow.
    if (npcClass.getImagePartFlag()) {
        const NpcImagePart& part = npcClass.getImagePart();
        message.writeU8(1);
        // Each image-part field is cut to its low 16 bits; an x of 70000 goes out as 4464.
        message.writeU16(part.x & 0xFFFF);
        message.writeU16(part.y & 0xFFFF);
        message.writeU16(part.width & 0xFFFF);
        message.writeU16(part.height & 0xFFFF);
    } else {
        message.writeU8(0);
    }
    message.writeString(npcClass.getClientCode(), 3);
    sendPacket(message, false);
}

void PlayerServer::flushPropertyUpdates()
{
    // When nothing is marked, no message goes to the own client or to the watchers.
    if (changedProperties.empty())
        return;
    ByteBuffer own(SERVER_PACKET_PROPERTIES);
    ByteBuffer others(SERVER_PACKET_PROPERTIES);
    own.writeU24(networkId);
    others.writeU24(networkId);
    // Each property is written once into own, with its id byte; when it is passed on to others,
    // the same bytes are copied into others instead of being encoded again.
    for (const auto& [id, force] : changedProperties) {
        const uint32_t start = own.size();
        own.writeU8(id);
        (void)writeProperty(id, own, nullptr);
        if (isPassedOnToOthers(id))
            others.append(own.data() + start, own.size() - start);
        if (force)
            stampPropertyChange(id);
    }
    sendPacket(own, false);
    // The watchers get this message even when no marked property is passed on; in that case it
    // holds only the network id.
    sendToWatchers(others, false);
    // The marks are cleared only after both messages are queued, and the next property sync is set
    // one game cycle later.
    changedProperties.clear();
    nextPropertySync = getEngine()->getGameCycles() + 1.0;
}

// A watcher whose TCP output is behind gets only the latest move, once it has caught up.
void PlayerServer::relayClientMove()
{
    // The five values are written without id bytes, in a fixed order, so the receiver reads them
    // by position.
    ByteBuffer message(SERVER_PACKET_PLAYER_UPDATE);
    message.writeU24(networkId);
    for (uint32_t id : {PROP_X, PROP_Y, PROP_HSPEED, PROP_VSPEED, PROP_DIR})
        (void)writeProperty(id, message, nullptr);
    for (Level* watched : updateWatchedLevels(false))
        for (AbstractLevelEntity* other : watched->getPlayers()) {
            if (other == this)
                continue;
            auto* watcher = dynamic_cast<PlayerServer*>(other);
            // A watcher on UDP gets the move at once as a datagram. A TCP watcher whose output is
            // behind keeps only this mover's newest message, which replaces the one before.
            // Players that are not server players go through sendPacket.
            if (watcher && !watcher->sendsByUdp() && watcher->isStateBehind())
                watcher->getWaitingMoves().put(networkId, message);
            else
                static_cast<Player*>(other)->sendPacket(message, true);
        }
}

void PlayerServer::writeFullState(AdvancedLevelObject* viewer, ByteBuffer& out)
{
    out.writeU8(ENTITY_KIND_PLAYER);
    // Id, level and position come first, without id bytes; the nickname follows with its id, then
    // every property changed since 0.0 that this viewer may see.
    for (uint32_t id : {PROP_ID, PROP_LEVEL, PROP_X, PROP_Y})
        (void)writeProperty(id, out, viewer);
    out.writeU8(PROP_NICKNAME);
    (void)writeProperty(PROP_NICKNAME, out, viewer);
    writeChangedProperties(viewer, out, 0.0);
}

void PlayerServer::writeStateSince(AdvancedLevelObject* viewer, ByteBuffer& out, double since)
{
    writeChangedProperties(viewer, out, since);
}

// Other viewers learn only the forwarded ids; the player's own client learns every one.
void PlayerServer::writeChangedProperties(AdvancedLevelObject* viewer, ByteBuffer& out, double since)
{
    for (uint32_t id = 0; id < PropertyIdCount; ++id) {
        // For a viewer other than this player, ids that are not passed on to others are skipped.
        if (viewer != this && !isPassedOnToOthers(id))
            continue;
        // Only changes strictly after since are written; with since 0.0, that is every property
        // whose change time is above 0.
        if (propertyChangeTimes[id] > since) {
            out.writeU8(id);
            (void)writeProperty(id, out, viewer);
        }
    }
}

void PlayerServer::lift(AdvancedLevelObject* target)
{
    // The base lift runs before the message is built, so the carried property written into the
    // message is read after the lift.
    Player::lift(target);
    ByteBuffer message(SERVER_PACKET_LIFT);
    message.writeU24(networkId);
    (void)writeProperty(PROP_CARRIED, message, nullptr);
    sendToWatchers(message, false);
}

bool PlayerServer::throwCarriedAt(double, double, int32_t)
{
    // When nothing is carried, or the carried object needs no network id, nothing is asked and the
    // caller gets false.
    if (!carried || !carried->needsNetworkId())
        return false;
    // The request has no body and may go by UDP; the timer then runs for 500 ms.
    sendPacket(ByteBuffer(SERVER_PACKET_PELT), true);
    setTimer(forceThrowTimer(), ForceThrowMs);
    return true;
}

void PlayerServer::throwAndNotify(double atX, double atY, int32_t throwDir)
{
    if (!carried)
        return;
    // Watchers hear of the throw only for an object with a network id; any other object is thrown
    // without a message.
    if (carried->needsNetworkId()) {
        ByteBuffer message(SERVER_PACKET_THROW);
        message.writeU24(carried->getNetworkId());
        message.writeU24(uint32_t(toFieldInteger(atX)));
        message.writeU24(uint32_t(toFieldInteger(atY)));
        message.writeU8(uint32_t(throwDir));
        sendToWatchers(message, false);
    }
    (void)Player::throwCarriedAt(atX, atY, throwDir);
}

// Every other joined player hears of the new head at once.
void PlayerServer::setHead(const HashedString& image)
{
    Player::setHead(image);
    ByteBuffer message(SERVER_PACKET_HEAD);
    message.writeU24(networkId);
    message.writeU8(PROP_HEAD);
    message.writeString(image.text(), 1);
    // The head message goes to every joined player except this one, not only to those watching its
    // levels.
    for (const auto& [netId, player] : static_cast<MorvaServer*>(getEngine())->getJoinedPlayers()) {
        if (player == this)
            continue;
        consoleLine(ConsoleSource::charged(), "SENDING");
        player->sendPacket(message, false);
    }
}

void PlayerServer::setFlag(uint32_t hash, std::string_view name)
{
    // The base records the flag first; the client then gets a set message (1) with the flag's
    // name.
    PlayerClientServer::setFlag(hash, name);
    ByteBuffer message(SERVER_PACKET_FLAG);
    message.writeU8(1);
    message.writeString(name, 2);
    sendPacket(message, false);
}

void PlayerServer::unsetFlag(uint32_t hash)
{
    // An unknown hash changes nothing and sends nothing.
    const auto it = flags.find(hash);
    if (it == flags.end())
        return;
    ByteBuffer message(SERVER_PACKET_FLAG);
    message.writeU8(0);
    // The name is written before the erase, because erasing frees the string the iterator refers
    // to.
    message.writeString(it->second, 2);
    flags.erase(it);
    sendPacket(message, false);
}

// The class goes first, so that the client knows it before the weapon arrives.
int32_t PlayerServer::addWeaponObject(IWeapon* weapon)
{
    // The base picks the index, which the message carries and the method returns.
    const int32_t index = PlayerClientServer::addWeaponObject(weapon);
    // sendNpcClass skips a class this client already has, so adding many weapons of one class
    // sends that class once.
    if (NpcClass* npcClass = weapon->getWeaponClass())
        sendNpcClass(*npcClass);
    ByteBuffer message(SERVER_PACKET_WEAPON_ADDED);
    message.writeU16(uint32_t(index));
    message.writeString(weapon->getWeaponName(), 1);
    // The weapon entity's full state follows, written with this player as the viewer.
    weapon->getWeaponEntity().writeFullState(this, message);
    sendPacket(message, false);
    return index;
}

} // namespace Brivell
