// What scripts show the clients through the server: changes of the shared table `server`, which
// every joined player receives, and signs.
#include <optional>

#include "core/MessageTypes.h"
#include "server/MorvaServer.h"
#include "server/PlayerServer.h"
#include "server/ServerMessages.h"

namespace Brivell {

void MorvaServer::onServerTableChanged(sgs_Variable key, sgs_Variable value)
{
    const std::optional<ByteBuffer> message = serverTableMessage(scriptEngine, key, value);
    if (!message)
        return;
    for (const auto& [netId, player] : playersByNetId)
        player->sendPacket(*message, false);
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
