// The messages a joined player's client sends, by TCP or inside a datagram. Whatever a message
// names (levels, objects, players) is looked up and checked here; a message naming nothing usable
// does nothing and is not answered. Types without a handler of their own go to the handler the
// server script registered for them, if any.
#include <array>
#include <bitset>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/Console.h"
#include "core/MessageTypes.h"
#include "engine/ScriptGlobals.h"
#include "level/Level.h"
#include "objects/PlayerPropertyRows.h"
#include "objects/ScriptableLevelObject.h"
#include "objects/Weapons.h"
#include "script/ClientData.h"
#include "server/MorvaServer.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"

namespace Brivell {

namespace {

// A push moves 16 pixels over 16 time units.
constexpr double PushDuration = 16.0;
// The events a client may fire on an object are those whose names start with this.
constexpr std::string_view ClientEventPrefix = "onTrigger";

constexpr std::array<uint32_t, 5> MoveProperties {PROP_X, PROP_Y, PROP_HSPEED, PROP_VSPEED, PROP_DIR};

const HashedString& ignoreMovementTimer()
{
    static const HashedString name("IGNORE_MOVEMENT_PACKET");
    return name;
}

// The unit step of a direction (0 up, 1 left, 2 down, 3 right); other values, which a client may
// send, move nowhere.
std::pair<double, double> directionVector(uint32_t dir)
{
    switch (dir) {
    case 0: return {0, -1};
    case 1: return {-1, 0};
    case 2: return {0, 1};
    case 3: return {1, 0};
    default: return {0, 0};
    }
}

// To every player located in the levels, except one; a player in two of them hears it twice.
void sendToPlayersIn(
    const AdvancedLevelObject::LevelSet& levels, const AbstractLevelEntity* except, const ByteBuffer& message)
{
    for (Level* level : levels)
        for (AbstractLevelEntity* other : level->getPlayers())
            if (other != except)
                static_cast<Player*>(other)->sendPacket(message, false);
}

// The networked entity with that id, when the player has been shown it.
AdvancedLevelObject* knownEntity(PlayerServer& player, uint32_t netId)
{
    auto* entity = dynamic_cast<AdvancedLevelObject*>(getEngine()->findEntityByNetId(netId));
    return entity && entity->getKnownTime(player) > 0 ? entity : nullptr;
}

// Whether a client value of size bytes may go on to other clients or to scripts. A larger one is
// dropped, with one console line a minute per sender at most.
bool fitsRelay(PlayerServer& sender, size_t size, size_t maxBytes)
{
    if (size <= maxBytes)
        return true;
    if (sender.takeOversizeNotice(std::chrono::steady_clock::now()))
        consoleLine(ConsoleSource::nobody(),
            "Dropped a value of %zu bytes from player %u: more than maxRelayBytes (%zu)", size,
            unsigned(sender.getNetworkId()), maxBytes);
    return false;
}

// Calls the game event with the player's script object and a text, when a script handles it.
void firePlayerTextEvent(MorvaEngine& engine, uint32_t eventId, PlayerServer& player, std::string_view text)
{
    if (!engine.hasGameEvent(eventId))
        return;
    sgs_Context* C = engine.getScriptEngine();
    sgs_Variable args[2] = {player.getScriptObject(), sgs_MakeNull()};
    sgs_InitStringBuf(C, &args[1], text.data(), sgs_SizeVal(text.size()));
    (void)engine.fireGameEvent(eventId, 2, args);
    sgs_Release(C, &args[1]);
}

void handleMove(PlayerServer& player, ByteBuffer& in)
{
    // Written before the client saw the server's last forced position: dropped whole.
    if (in.readU8() != player.getForceCounter())
        return;
    for (uint32_t id : MoveProperties)
        (void)player.readProperty(id, in, false);
    player.setPlayerFlags(PLAYER_FLAG_CLIENT_MOVED);
    for (uint32_t id : MoveProperties)
        player.stampPropertyChange(id);
}

// Each id goes on once, with the value it has after the whole message, so that repeating an id
// cannot multiply what the others receive; so does the chat event.
void handleProperties(MorvaServer& engine, PlayerServer& player, ByteBuffer& in, size_t maxRelayBytes)
{
    player.getForcedProperties().acceptCounter(in.readU8(), player.getForceCounter());
    std::bitset<256> changed;
    std::vector<uint8_t> order;
    bool chatted = false;
    while (in.bytesLeft() > 0) {
        const uint32_t id = in.readU8();
        const bool forced = player.getForcedProperties().isForced(id);
        if (!player.readProperty(id, in, forced) || forced)
            continue;
        player.stampPropertyChange(id);
        if (id == PROP_CHAT && engine.hasGameEvent(GAME_EVENT_PLAYER_CHATS)) {
            chatted = true;
        } else if (isPassedOnToOthers(id) && !changed.test(id)) {
            changed.set(id);
            order.push_back(uint8_t(id));
        }
    }
    if (chatted && fitsRelay(player, player.getChat().size(), maxRelayBytes))
        firePlayerTextEvent(engine, GAME_EVENT_PLAYER_CHATS, player, player.getChat());
    std::vector<ForwardedValue> forwarded;
    for (const uint8_t id : order) {
        ByteBuffer value;
        (void)player.writeProperty(id, value, nullptr);
        if (fitsRelay(player, value.size(), maxRelayBytes))
            forwarded.push_back({id, std::move(value)});
    }
    if (!forwarded.empty())
        engine.passOnProperties(player, forwarded);
}

// Only a client-side event ("onTrigger...") of a scriptable object the player knows, or of one of
// the player's own weapons. The arguments are data only: a client cannot make the server build
// functions or objects of a script type. They are read only for an event the object's class
// handles, so that nobody makes the server decode values no script will see.
void handleObjectEvent(MorvaEngine& engine, PlayerServer& player, ByteBuffer& in, size_t maxRelayBytes)
{
    AdvancedLevelObject* target = nullptr;
    if (in.readU8() == 0) {
        target = knownEntity(player, in.readU24());
    } else if (IWeapon* weapon = player.getWeapon(int32_t(in.readU16()))) {
        target = &weapon->getWeaponEntity();
    }
    auto* object = dynamic_cast<ScriptableLevelObject*>(target);
    if (!object || object->getKind() != ENTITY_KIND_OBJECT)
        return;
    const std::string name = in.readString(1);
    if (!name.starts_with(ClientEventPrefix))
        return;
    // Scripts may pass what they are given on to every client: an oversized argument drops the
    // event, read before any argument becomes a script value.
    const uint32_t count = in.readU8();
    std::vector<std::string> arguments(count);
    for (std::string& bytes : arguments)
        if (bytes = in.readString(3); !fitsRelay(player, bytes.size(), maxRelayBytes))
            return;
    sgs_Context* C = engine.getScriptEngine();
    sgs_Variable eventName;
    sgs_InitStringBuf(C, &eventName, name.data(), sgs_SizeVal(name.size()));
    if (!engine.hasObjectEvent(*object, eventName)) {
        sgs_Release(C, &eventName);
        return;
    }
    std::vector<sgs_Variable> args;
    args.reserve(count + 1);
    for (const std::string& bytes : arguments) {
        sgs_Variable value = sgs_MakeNull();
        if (!bytes.empty()) {
            (void)pushClientData(C, bytes, 0);
            sgs_GetStackItem(C, -1, &value);
            sgs_Pop(C, 1);
        }
        args.push_back(value);
    }
    args.push_back(player.getScriptObject());
    (void)object->fireScriptEvent(eventName, args);
    sgs_Release(C, &eventName);
    for (uint32_t i = 0; i < count; ++i)
        sgs_Release(C, &args[i]);
}

// Message 7 with property 4 of the entity as the viewer sees it, to the players of the levels it
// watches except the pusher.
void announceLinearMove(AdvancedLevelObject& entity, PlayerServer& pusher, const ByteBuffer& value)
{
    ByteBuffer message(SERVER_PACKET_PROPERTIES);
    message.writeU24(entity.getNetworkId());
    message.writeU8(PROP_LINEAR_MOVE);
    message.appendBuffer(value);
    sendToPlayersIn(entity.updateWatchedLevels(false), &pusher, message);
}

void handlePush(PlayerServer& player, ByteBuffer& in)
{
    if (in.readU8() != 0)
        return;
    AdvancedLevelObject* pushed = knownEntity(player, in.readU24());
    if (pushed && pushed->getKind() == ENTITY_KIND_OBJECT) {
        const auto [vx, vy] = directionVector(player.getDir());
        pushed->startLinearMove(vx, vy, PushDuration);
        pushed->stampPropertyChange(PROP_LINEAR_MOVE);
        ByteBuffer value;
        (void)pushed->writeProperty(PROP_LINEAR_MOVE, value, &player);
        announceLinearMove(*pushed, player, value);
    }
    player.bumpForceCounter();
    player.setDir(in.readU8());
    (void)player.setX(in.readS24());
    (void)player.setY(in.readS24());
    const auto [vx, vy] = directionVector(player.getDir());
    player.startLinearMove(vx, vy, PushDuration);
    player.stampPropertyChange(PROP_LINEAR_MOVE);
    announceLinearMove(player, player, player.getPropertyBytes(PROP_LINEAR_MOVE, &player));
}

void handlePlayerData(MorvaServer& engine, PlayerServer& player, ByteBuffer& in, size_t maxRelayBytes)
{
    auto* target = dynamic_cast<PlayerServer*>(engine.findEntityByNetId(in.readU24()));
    if (!target || target->getKind() != ENTITY_KIND_PLAYER)
        return;
    const std::string bytes = in.readString(3);
    if (!fitsRelay(player, bytes.size(), maxRelayBytes))
        return;
    ByteBuffer message(SERVER_PACKET_PLAYER_DATA);
    message.writeU24(player.getNetworkId());
    message.writeString(bytes, 3);
    (void)engine.passOnBulk(player, *target, message);
}

} // namespace

void MorvaServer::handlePacket(PlayerServer& player, ByteBuffer& message)
{
    // Whatever the message makes the server print, scripts included, is on this client's account.
    const ConsoleCharge charge(player.getConsoleShare());
    NetConnection* connection = player.getConnection();
    const uint8_t type = message.readU8();
    switch (type) {
    case CLIENT_PACKET_CACHE_CHECK: return; // the server keeps no list of what a client has cached
    case CLIENT_PACKET_MOVE: handleMove(player, message); return;
    case CLIENT_PACKET_MOVE_RESUME: player.removeTimer(ignoreMovementTimer()); return;
    case CLIENT_PACKET_ENTER_LEVEL:
        if (Level* level = getLevelForClient(HashedString(message.readString(1))))
            player.sendLevel(*level);
        return;
    case CLIENT_PACKET_PROPERTIES: handleProperties(*this, player, message, config.maxRelayBytes); return;
    case CLIENT_PACKET_WEAPON_FIRED:
        player.setDir(message.readU8());
        player.onWeaponFired(int32_t(message.readU16()));
        return;
    case CLIENT_PACKET_SLAY: player.slay(); return;
    case CLIENT_PACKET_LIFT:
        // Only what this client was shown and its player may lift.
        if (AdvancedLevelObject* target = knownEntity(player, message.readU24());
            target && isLiftableBy(*target, player))
            player.lift(target);
        return;
    case CLIENT_PACKET_THROW: {
        const double throwX = message.readS24();
        const double throwY = message.readS24();
        player.throwAndNotify(throwX, throwY, message.readU8());
        player.removeTimer(PlayerServer::forceThrowTimer());
        return;
    }
    case CLIENT_PACKET_OBJECT_EVENT: handleObjectEvent(*this, player, message, config.maxRelayBytes); return;
    case CLIENT_PACKET_PUSH: handlePush(player, message); return;
    case CLIENT_PACKET_UDP_PORT:
        if (connection) // ports 0 and above 65535 leave UDP off
            connection->setUdpPort(message.readU24());
        return;
    case CLIENT_PACKET_UDP_ENABLE:
        if (connection)
            connection->setUdpEnabled(message.readU8() != 0);
        return;
    case CLIENT_PACKET_UDP_PROBE:
        if (connection && connection->udpPort() != 0)
            connection->queueDatagram(ByteBuffer(SERVER_PACKET_UDP_REPLY));
        return;
    case CLIENT_PACKET_PLAYER_DATA: handlePlayerData(*this, player, message, config.maxRelayBytes); return;
    case CLIENT_PACKET_DROP_ITEM:
    case CLIENT_PACKET_DROP_INVENTORY: {
        player.setDir(message.readU8());
        const std::string text = message.readString(1);
        firePlayerTextEvent(*this,
            type == CLIENT_PACKET_DROP_ITEM ? GAME_EVENT_PLAYER_DROP_ITEM : GAME_EVENT_PLAYER_DROP_INVENTORY,
            player, text);
        return;
    }
    default: break;
    }
    const auto handler = packetHandlers.find(type);
    if (handler == packetHandlers.end())
        return;
    ScriptThread* thread = acquireScriptThread();
    sgs_PushVariable(thread->context, handler->second.get());
    sgs_PushInt(thread->context, type);
    sgs_PushVariable(thread->context, player.getScriptObject());
    (void)runScriptCall(thread, 2);
}

} // namespace Brivell
