// What one client's messages pass on to other players, and what the server holds for them all: a
// client cannot make others lag, grow the server's memory past a fixed bound or take the main
// thread for more than its share of a tick.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "core/Console.h"
#include "core/MessageTypes.h"
#include "level/Level.h"
#include "objects/NetProperty.h"
#include "server/MorvaServer.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"

namespace Brivell {

// Grants bytes from sender to receiver only when the receiver's share for this sender and, with
// senderBudget, the sender's per-second budget both allow them. The share is only checked first
// and charged last, so a share refusal costs the sender's budget nothing and a budget refusal
// leaves the share uncharged.
bool MorvaServer::takeRelayBudget(
    PlayerServer& sender, PlayerServer& receiver, uint64_t bytes, bool senderBudget)
{
    const RelayClock::time_point now = RelayClock::now();
    // Without a drain rate the receiver's shares are neither asked nor charged, and only the
    // sender's budget decides.
    const std::optional<double> drain = receiver.drainRate();
    SenderShares& shares = receiver.getSenderShares();
    if (drain && !shares.allows(sender.getNetworkId(), *drain, now))
        return false;
    if (senderBudget && !sender.getRelayBudget().take(bytes, config.maxRelayBytesPerSecond, now))
        return false;
    if (drain)
        shares.charge(sender.getNetworkId(), bytes);
    return true;
}

void MorvaServer::reportDroppedRelay(PlayerServer& sender)
{
    // Each sender has its own notice, and the line appears only when that notice takes the current
    // time.
    if (sender.getRelayNotice().take(RelayClock::now()))
        consoleLine(ConsoleSource::nobody(),
            "Dropped what player %u passes on to others: more than maxRelayBytesPerSecond (%zu), its "
            "share of a receiver's link or what that link takes in a second",
            unsigned(sender.getNetworkId()), config.maxRelayBytesPerSecond);
}

bool MorvaServer::passOnBulk(PlayerServer& sender, PlayerServer& receiver, const ByteBuffer& message)
{
    // A receiver without room drops the message without a report, since the cause is the
    // receiver's own backlog.
    if (!receiver.hasRoomForBulk())
        return false;
    // The receiver's check comes first and the || stops there, so no budget is spent on a message
    // the receiver would refuse.
    if (!receiver.takesBulkOf(message.size()) || !takeRelayBudget(sender, receiver, message.size())) {
        reportDroppedRelay(sender);
        return false;
    }
    receiver.queueBulk(message);
    return true;
}

// The sender's maxRelayBytesPerSecond is left out: a script may send one client's event to many
// players, and the receivers' shares already bound what that takes of each link.
bool MorvaServer::passOnTrigger(PlayerServer& receiver, const ByteBuffer& message)
{
    if (!receiver.hasRoomForBulk())
        return false;
    // handledPlayer is the client whose message handleTimed is running; when it is null no share
    // or budget applies and only the receiver's checks decide.
    PlayerServer* sender = handledPlayer;
    if (!receiver.takesBulkOf(message.size())
        || (sender && !takeRelayBudget(*sender, receiver, message.size(), false))) {
        if (sender)
            reportDroppedRelay(*sender);
        return false;
    }
    receiver.queueBulk(message);
    return true;
}

// State that waits for a receiver, or that the sender's budget or share holds back, waits with
// only its latest value; chat is said once, so it goes now or never.
void MorvaServer::passOnProperties(PlayerServer& sender, const std::vector<ForwardedValue>& values)
{
    // One message serves every receiver: the type, the sender's 24-bit id, then each value as its
    // id followed by its bytes.
    ByteBuffer message(SERVER_PACKET_PROPERTIES);
    message.writeU24(sender.getNetworkId());
    const ForwardedValue* chat = nullptr;
    for (const ForwardedValue& each : values) {
        message.writeU8(each.id);
        message.appendBuffer(each.value);
        // When values holds several chat entries, the last one is the chat used below.
        if (each.id == PROP_CHAT)
            chat = &each;
    }
    const uint32_t senderId = sender.getNetworkId();
    for (Level* level : sender.updateWatchedLevels(false))
        for (AbstractLevelEntity* entity : level->getPlayers()) {
            auto* receiver = dynamic_cast<PlayerServer*>(entity);
            if (!receiver || receiver == &sender)
                continue;
            // Older values of this sender go first, so that none follows a newer one.
            if (!receiver->isStateBehind())
                sendWaitingPropertiesOf(senderId, *receiver);
            // A receiver still holding older values of this sender after the flush above gets
            // nothing new directly, so a newer value cannot overtake a waiting one.
            const bool behind = receiver->isStateBehind() || receiver->getWaitingProperties().holds(senderId);
            if (!behind && takeRelayBudget(sender, *receiver, message.size())) {
                receiver->sendPacket(message, false);
                continue;
            }
            // Example: a receiver that is behind and gets a position and a chat keeps the position
            // waiting and, budget allowing, gets the chat alone in a second message.
            for (const ForwardedValue& each : values)
                if (&each != chat)
                    receiver->getWaitingProperties().put(
                        senderId, each.id, each.value.data(), each.value.size());
            // Past the backlog mark the chat is dropped without a report; only a budget refusal
            // below is reported.
            if (!chat || receiver->isRelayBacklogged())
                continue;
            ByteBuffer said(SERVER_PACKET_PROPERTIES);
            said.writeU24(senderId);
            said.writeU8(PROP_CHAT);
            said.appendBuffer(chat->value);
            if (takeRelayBudget(sender, *receiver, said.size()))
                receiver->sendPacket(said, false);
            else
                reportDroppedRelay(sender);
        }
}

// False only when the budget refuses; the values then stay held, so passOnProperties still sees
// holds() and sends nothing newer to this receiver.
bool MorvaServer::sendWaitingPropertiesOf(uint32_t senderId, PlayerServer& receiver)
{
    WaitingProperties& waiting = receiver.getWaitingProperties();
    if (!waiting.holds(senderId))
        return true;
    const auto sender = playersByNetId.find(senderId);
    if (sender == playersByNetId.end()) { // gone: nothing of it may follow
        waiting.forget(senderId);
        return true;
    }
    // The whole held message is charged at once, sized before it is taken.
    if (!takeRelayBudget(*sender->second, receiver, waiting.messageSize(senderId)))
        return false;
    receiver.sendPacket(waiting.takeMessage(senderId), false);
    return true;
}

// Moves go first, then table entries, then held properties sender by sender, so one sender refused
// by its budget keeps waiting while the others are sent.
void MorvaServer::sendWaitingState(PlayerServer& receiver)
{
    if (receiver.isStateBehind())
        return;
    for (const ByteBuffer& message : receiver.getWaitingMoves().take())
        receiver.sendPacket(message, true);
    for (const ByteBuffer& message : receiver.getWaitingTableEntries().take())
        receiver.sendPacket(message, false);
    for (const uint32_t senderId : receiver.getWaitingProperties().senderIds())
        (void)sendWaitingPropertiesOf(senderId, receiver);
}

// Counts each open connection's unsent output plus what waits for it, over joined and admitted
// players; above maxTotalUnsentBytes it closes the largest first until the total fits. Example: a
// 256 MiB limit with backlogs of 200, 80 and 10 MiB (290) closes only the 200 MiB one, leaving 90.
void MorvaServer::limitUnsentOutput()
{
    std::vector<std::pair<uint64_t, PlayerServer*>> backlogs;
    uint64_t total = 0;
    auto count = [&](PlayerServer* player) {
        const NetConnection* connection = player->getConnection();
        if (!connection || connection->isClosed())
            return;
        const uint64_t bytes = connection->pendingOutput() + player->waitingBytes();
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
        // The line is cut to fit 160 bytes; the player's held messages are dropped along with its
        // connection.
        char line[160];
        std::snprintf(line, sizeof line,
            "Too much unsent data for all clients together: closed player %u with %llu bytes\n",
            unsigned(player->getNetworkId()), static_cast<unsigned long long>(bytes));
        (void)player->getWaitingProperties().takeMessages();
        (void)player->getWaitingMoves().take();
        (void)player->getWaitingTableEntries().take();
        player->getConnection()->abandon(line);
        // The closed player's bytes leave the total, so the loop stops as soon as what remains
        // fits.
        total -= bytes;
    }
}

bool MorvaServer::hasTimeLeft(const PlayerServer& player) const
{
    // A player just under the limit may still start a message that carries it past, e.g. at 1.9 of
    // 2 ms one more message runs.
    return player.getMessageTime() < std::chrono::milliseconds(config.maxClientMillisPerTick);
}

void MorvaServer::handleTimed(PlayerServer& player, ByteBuffer& message)
{
    const Clock::time_point start = Clock::now();
    // The exchange keeps the outer handled player, so a handler run within another's handling
    // restores it afterwards.
    PlayerServer* const outer = std::exchange(handledPlayer, &player);
    handlePacket(player, message);
    handledPlayer = outer;
    const Clock::time_point end = Clock::now();
    // The same wall time, including everything the handler passed on, is charged to the player and
    // to the turns all clients share.
    player.addMessageTime(end - start);
    clientTurns.charge(player.getNetworkId(), end - start);
    // Both console lines are gated by their notices, so running out of time does not print on
    // every message.
    if (!clientTurns.hasTimeLeft() && clientsBusyNotice.take(end))
        consoleLine(ConsoleSource::nobody(),
            "Clients' messages took more than maxTotalClientMillisPerTick (%zu ms) of a tick: the rest wait "
            "for their turn",
            config.maxTotalClientMillisPerTick);
    if (!hasTimeLeft(player) && player.getBusyNotice().take(end))
        consoleLine(ConsoleSource::nobody(),
            "Player %u took more than maxClientMillisPerTick (%zu ms) of a tick: its further "
            "messages wait",
            unsigned(player.getNetworkId()), config.maxClientMillisPerTick);
}

} // namespace Brivell
