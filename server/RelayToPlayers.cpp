// What one client's messages pass on to other players, and what the server holds for them all: a
// client cannot make others lag, grow the server's memory past a fixed bound or take the main
// thread for more than its share of a tick.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/MessageTypes.h"
#include "level/Level.h"
#include "objects/NetProperty.h"
#include "server/MorvaServer.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"

namespace Brivell {

bool MorvaServer::takeRelayBudget(PlayerServer& sender, uint64_t bytes)
{
    const RelayClock::time_point now = RelayClock::now();
    if (sender.getRelayBudget().take(bytes, config.maxRelayBytesPerSecond, now))
        return true;
    if (sender.getRelayNotice().take(now))
        std::printf("Dropped what player %u passes on to others: more than maxRelayBytesPerSecond (%zu)\n",
            unsigned(sender.getNetworkId()), config.maxRelayBytesPerSecond);
    return false;
}

bool MorvaServer::passOnBulk(PlayerServer& sender, PlayerServer& receiver, const ByteBuffer& message)
{
    if (receiver.isRelayBacklogged() || !takeRelayBudget(sender, message.size()))
        return false;
    receiver.sendPacket(message, false);
    return true;
}

void MorvaServer::passOnProperties(PlayerServer& sender, const std::vector<ForwardedValue>& values)
{
    ByteBuffer message(SERVER_PACKET_PROPERTIES);
    message.writeU24(sender.getNetworkId());
    for (const ForwardedValue& each : values) {
        message.writeU8(each.id);
        message.appendBuffer(each.value);
    }
    for (Level* level : sender.updateWatchedLevels(false))
        for (AbstractLevelEntity* entity : level->getPlayers()) {
            auto* receiver = dynamic_cast<PlayerServer*>(entity);
            if (!receiver || receiver == &sender)
                continue;
            if (!receiver->isRelayBacklogged()) {
                if (takeRelayBudget(sender, message.size())) {
                    sendWaitingProperties(*receiver); // older values first
                    receiver->sendPacket(message, false);
                }
                continue;
            }
            for (const ForwardedValue& each : values)
                if (each.id != PROP_CHAT) // said once: a late chat is no state
                    receiver->getWaitingProperties().put(
                        sender.getNetworkId(), each.id, each.value.data(), each.value.size());
        }
}

void MorvaServer::sendWaitingProperties(PlayerServer& receiver)
{
    if (receiver.getWaitingProperties().empty())
        return;
    for (const ByteBuffer& message : receiver.getWaitingProperties().takeMessages())
        receiver.sendPacket(message, false);
}

void MorvaServer::limitUnsentOutput()
{
    std::vector<std::pair<uint64_t, PlayerServer*>> backlogs;
    uint64_t total = 0;
    auto count = [&](PlayerServer* player) {
        const NetConnection* connection = player->getConnection();
        if (!connection || connection->isClosed())
            return;
        const uint64_t bytes = connection->pendingOutput() + player->getWaitingProperties().bytes();
        total += bytes;
        backlogs.emplace_back(bytes, player);
    };
    for (const auto& [netId, player] : playersByNetId)
        count(player);
    for (PlayerServer* player : admittedPlayers)
        count(player);
    if (total <= config.maxTotalUnsentBytes)
        return;
    std::sort(
        backlogs.begin(), backlogs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [bytes, player] : backlogs) {
        if (total <= config.maxTotalUnsentBytes)
            return;
        char line[160];
        std::snprintf(line, sizeof line,
            "Too much unsent data for all clients together: closed player %u with %llu bytes\n",
            unsigned(player->getNetworkId()), static_cast<unsigned long long>(bytes));
        (void)player->getWaitingProperties().takeMessages();
        player->getConnection()->abandon(line);
        total -= bytes;
    }
}

bool MorvaServer::hasTimeLeft(const PlayerServer& player) const
{
    return player.getMessageTime() < std::chrono::milliseconds(config.maxClientMillisPerTick);
}

void MorvaServer::handleTimed(PlayerServer& player, ByteBuffer& message)
{
    const Clock::time_point start = Clock::now();
    handlePacket(player, message);
    const Clock::time_point end = Clock::now();
    player.addMessageTime(end - start);
    if (!hasTimeLeft(player) && player.getBusyNotice().take(end))
        std::printf("Player %u took more than maxClientMillisPerTick (%zu ms) of a tick: its further "
                    "messages wait\n",
            unsigned(player.getNetworkId()), config.maxClientMillisPerTick);
}

} // namespace Brivell
