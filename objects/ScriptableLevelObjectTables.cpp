// The object's script tables: the client table every viewer shares, the save table that stays on
// the server, and one table per player that only that player receives.
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "objects/INetworkRelay.h"
#include "objects/ScriptableLevelObject.h"
#include "script/SerializedValue.h"
#include "script/UserTable.h"

namespace Brivell {

namespace {

// A table write as message 34 or 35; false when the key is no string or the value does not
// serialise.
bool tableChangeMessage(
    ByteBuffer& message, sgs_Context* C, uint32_t networkId, sgs_Variable key, sgs_Variable value)
{
    if (key.type != SGS_VT_STRING)
        return false;
    const std::optional<std::string> bytes = serializeScriptValue(C, value);
    if (!bytes)
        return false;
    message.writeU24(networkId);
    message.writeString(std::string_view(sgs_GetStringPtrP(&key), size_t(sgs_GetStringSizeP(&key))), 1);
    message.append(bytes->data(), uint32_t(bytes->size()));
    return true;
}

// The objects that keep a table for each player.
std::unordered_map<const AdvancedLevelObject*, std::unordered_set<ScriptableLevelObject*>>& tableHolders()
{
    static std::unordered_map<const AdvancedLevelObject*, std::unordered_set<ScriptableLevelObject*>> holders;
    return holders;
}

} // namespace

void deletePlayerTablesOf(const AdvancedLevelObject& player)
{
    const auto node = tableHolders().extract(&player);
    if (node.empty())
        return;
    for (ScriptableLevelObject* object : node.mapped())
        object->deletePlayerTable(player);
}

void ScriptableLevelObject::deletePlayerTable(const AdvancedLevelObject& player)
{
    if (playerTables.erase(&player) == 0)
        return;
    const auto it = tableHolders().find(&player);
    if (it == tableHolders().end())
        return;
    it->second.erase(this);
    if (it->second.empty())
        tableHolders().erase(it);
}

UserTable* ScriptableLevelObject::getClientTable()
{
    if (!clientTable)
        clientTable = std::make_unique<UserTable>(
            getEngine()->getScriptEngine(), std::make_unique<ClientTableCallback>(*this));
    return clientTable.get();
}

UserTable* ScriptableLevelObject::getSaveVars()
{
    if (!saveTable)
        saveTable = std::make_unique<UserTable>(getEngine()->getScriptEngine(), nullptr);
    return saveTable.get();
}

UserTable* ScriptableLevelObject::getPlayerTable(AdvancedLevelObject& viewer)
{
    const auto it = playerTables.find(&viewer);
    return it == playerTables.end() ? nullptr : it->second.get();
}

UserTable& ScriptableLevelObject::playerTable(AdvancedLevelObject& player)
{
    std::unique_ptr<UserTable>& table = playerTables[&player];
    if (!table) {
        table = std::make_unique<UserTable>(
            getEngine()->getScriptEngine(), std::make_unique<PlayerTableCallback>(*this, player));
        tableHolders()[&player].insert(this);
    }
    return *table;
}

// Sent at once to the players in the watched levels, and stamped even when nothing could be sent,
// so that later viewers receive the whole table.
void ScriptableLevelObject::onClientTableChanged(sgs_Context* context, sgs_Variable key, sgs_Variable value)
{
    if (key.type != SGS_VT_STRING)
        return;
    ByteBuffer message(SERVER_PACKET_CLIENT_TABLE);
    if (tableChangeMessage(message, context, networkId, key, value))
        if (INetworkRelay* relay = getRelay())
            for (Level* watched : updateWatchedLevels(false))
                for (AbstractLevelEntity* player : watched->getPlayers())
                    relay->sendPacket(*player, message, false);
    stampPropertyChange(PROP_CLIENT_TABLE);
}

// A player that does not know the object yet receives the table with its creation data.
void ScriptableLevelObject::onPlayerTableChanged(
    sgs_Context* context, AdvancedLevelObject& player, sgs_Variable key, sgs_Variable value)
{
    if (key.type != SGS_VT_STRING || getKnownTime(player) <= 0.0)
        return;
    ByteBuffer message(SERVER_PACKET_PLAYER_TABLE);
    INetworkRelay* relay = getRelay();
    if (tableChangeMessage(message, context, networkId, key, value) && relay)
        relay->sendPacket(player, message, false);
}

bool ScriptableLevelObject::forgetKnown(AdvancedLevelObject& viewer)
{
    if (viewer.getKind() == ENTITY_KIND_PLAYER)
        deletePlayerTable(viewer);
    return AdvancedLevelObject::forgetKnown(viewer);
}

} // namespace Brivell
