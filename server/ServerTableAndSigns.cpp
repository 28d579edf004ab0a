// What scripts show the clients through the server: changes of the shared table `server`, which
// every joined player receives (state: once a tick, the latest value of each key), and signs.
#include <optional>
#include <string>
#include <vector>

#include "core/MessageTypes.h"
#include "server/MorvaServer.h"
#include "server/PlayerServer.h"
#include "server/ServerMessages.h"

namespace Brivell {

namespace {

// The key of a message 37 as the clients see it: its text8 after the type.
std::string entryKey(const ByteBuffer& message)
{
    return std::string(reinterpret_cast<const char*>(message.data()) + 1, 1 + message.data()[1]);
}

} // namespace

void MorvaServer::onServerTableChanged(sgs_Variable key, sgs_Variable value)
{
    const std::optional<ByteBuffer> message = serverTableMessage(scriptEngine, key, value);
    if (!message)
        return;
    changedServerEntries.put(entryKey(*message), *message);
}

void MorvaServer::sendServerTableChanges()
{
    if (changedServerEntries.empty())
        return;
    const std::vector<ByteBuffer> messages = changedServerEntries.take();
    for (const auto& [netId, player] : playersByNetId)
        for (const ByteBuffer& message : messages) {
            if (player->isStateBehind())
                player->getWaitingTableEntries().put(entryKey(message), message);
            else
                player->sendPacket(message, false);
        }
}

// A negative index shows the text itself.
void MorvaServer::displaySign(Player& player, int32_t signIndex, const std::string& text)
{
    player.setPlayerFlags(PLAYER_FLAG_READING);
    if (signIndex < 0) {
        ByteBuffer message(SERVER_PACKET_SIGN_TEXT);
        message.writeString(text, 2);
        player.sendPacket(message, false);
        return;
    }
    ByteBuffer message(SERVER_PACKET_SIGN);
    message.writeU16(uint32_t(signIndex));
    player.sendPacket(message, false);
}

} // namespace Brivell
