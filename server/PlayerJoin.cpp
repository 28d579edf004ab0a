// A player whose account is loaded enters the world: the shared table, its levels, its network id,
// the other players and its own state, in the order its client expects them.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/MessageTypes.h"
#include "core/Names.h"
#include "level/Level.h"
#include "level/Overworld.h"
#include "objects/NetProperty.h"
#include "script/HeldScriptValue.h"
#include "script/UserTable.h"
#include "server/MorvaServer.h"
#include "server/PlayerServer.h"
#include "server/ServerMessages.h"

namespace Brivell {

namespace {

ByteBuffer playerAddedMessage(PlayerServer& player)
{
    ByteBuffer message(SERVER_PACKET_PLAYER_ADDED);
    message.writeU24(player.getNetworkId());
    message.writeU8(0);
    message.writeString(player.getNickname(), 2);
    message.writeString(player.getAniInstance()->getAttribute(names().head).text(), 1);
    return message;
}

// A copy of the entries, held: serialising a value may run script code that writes the table.
std::vector<std::pair<HeldScriptValue, HeldScriptValue>> serverTableEntries(sgs_Context* C, sgs_Variable dict)
{
    std::vector<std::pair<HeldScriptValue, HeldScriptValue>> entries;
    if (!sgs_PushIterator(C, dict)) {
        sgs_Pop(C, 1);
        return entries;
    }
    const sgs_Variable iterator = sgs_StackItem(C, -1);
    while (sgs_IterAdvance(C, iterator) > 0) {
        sgs_Variable key;
        sgs_Variable value;
        sgs_IterGetData(C, iterator, &key, &value);
        entries.emplace_back(HeldScriptValue(C, key), HeldScriptValue(C, value));
        sgs_Release(C, &key);
        sgs_Release(C, &value);
    }
    sgs_Pop(C, 1);
    return entries;
}

// The level alone, or every level of its world map that meets the player's view.
std::unordered_set<Level*> levelsInView(PlayerServer& player, Level& level)
{
    std::unordered_set<Level*> levels;
    Overworld* overworld = level.getOverworld();
    if (EntitySpatialGrid<Level>* grid = overworld ? overworld->getLevelGrid() : nullptr)
        grid->queryIntoSet(player.getViewRect(), true, levels, nullptr, nullptr);
    else
        levels.insert(&level);
    return levels;
}

} // namespace

bool MorvaServer::levelExists(const HashedString& name)
{
    const Level* known = findLevel(name);
    return (known && known->getState() != LEVEL_STATE_FAILED) || resourceManager.findFile(name.text());
}

void MorvaServer::playerJoin(PlayerServer& player)
{
    // A removed player is deleted at the end of the tick: listing it would leave it dangling.
    if (player.isJoined() || player.hasFlags(ENTITY_STATUS_REMOVED))
        return;
    player.setJoined();
    admittedPlayers.remove(&player);
    player.setRelayBacklogMark(config.maxRelayBacklogBytes);
    if (NetConnection* connection = player.getConnection())
        connection->setLimits(NetLimits {.maxInput = NetLimits {}.maxInput,
            .maxOutput = uint32_t(config.maxUnsentBytes),
            .activityOnMessages = true,
            .stallSeconds = OutputStallSeconds,
            .decodePerTick = DecodedBytesPerTick,
            .maxFrame = MaxJoinedFrame,
            .measureDrain = true});

    for (const auto& [key, value] : serverTableEntries(scriptEngine, getServerTable()->getDict()))
        if (std::optional<ByteBuffer> message = serverTableMessage(scriptEngine, key.get(), value.get()))
            player.sendPacket(*message, false);

    // What joining prints is on the account's share: a client that logs in again and again
    // cannot print more than one that stays.
    const ConsoleSource console(player.getConsoleShare());
    // An account saved in a level that is gone since (renamed, removed) would join an empty
    // level with no way out, and be saved there again.
    if (!levelExists(player.getLevelName())) {
        const std::string lost = printable(player.getLevelName().text(), MaxShownNameBytes);
        if (player.moveToTemplateStart())
            consoleLine(ConsoleSource::nobody(),
                "Account %s was saved in level %s, which does not exist: it joins at %s, where new accounts "
                "start",
                printable(player.getUsername().text(), MaxShownNameBytes).c_str(), lost.c_str(),
                printable(player.getLevelName().text(), MaxShownNameBytes).c_str());
    }
    consoleLine(console, "ENTER LEVEL: %s", printable(player.getLevelName().text()).c_str());
    Level* level = getLevel(player.getLevelName(), {}, true);
    player.setLevel(level);
    (void)player.setX(player.getX() + level->getX());
    (void)player.setY(player.getY() + level->getY());

    for (Level* each : levelsInView(player, *level)) {
        ensureLevelLoaded(*each);
        player.sendLevel(*each);
    }

    if (!addEntity(&player, true))
        return; // no entity id left: the player is gone
    // The id may have been released by a player removed earlier in this tick, which leaves first.
    if (const auto earlier = playersByNetId.find(player.getNetworkId()); earlier != playersByNetId.end())
        leave(*earlier->second);
    playersByNetId[player.getNetworkId()] = &player;
    // From here on the id in every line about the player leads to its account.
    const std::string shownName = printable(player.getUsername().text(), MaxShownNameBytes);
    consoleLine(console, "NEW PLAYER: %u (account %s)", unsigned(player.getNetworkId()), shownName.c_str());
    if (ConsoleShare* share = player.getConsoleShare())
        Console::process().relabel(*share, "player " + std::to_string(player.getNetworkId()));

    const ByteBuffer aboutNewPlayer = playerAddedMessage(player);
    for (const auto& [netId, other] : playersByNetId) {
        if (other == &player)
            continue;
        other->sendPacket(aboutNewPlayer, false);
        player.sendPacket(playerAddedMessage(*other), false);
    }

    ByteBuffer self(SERVER_PACKET_SELF_PROPERTIES);
    self.writeU24(player.getNetworkId());
    for (uint32_t id : {PROP_LEVEL, PROP_X, PROP_Y})
        self.appendBuffer(player.getPropertyBytes(id, nullptr));
    player.writeChangedProperties(&player, self, 0.0);
    player.sendPacket(self, false);

    ByteBuffer join(SERVER_PACKET_JOIN);
    join.writeU24(player.getNetworkId());
    join.writeU24(player.getUdpKey());
    join.writeU24(udpPort);
    player.sendPacket(join, false);
}

} // namespace Brivell
