// The joined players in the main loop: their sockets read, their datagrams checked, their messages
// handled, their output sent, and their leaving announced and saved.
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/MessageTypes.h"
#include "engine/ScriptGlobals.h"
#include "server/Datagrams.h"
#include "server/MorvaServer.h"
#include "server/PlayerServer.h"

namespace Brivell {

namespace {

// The readiness check waits at most this long.
constexpr timespec ReadinessWait {0, 1000};

} // namespace

void MorvaServer::readPlayerSockets()
{
    std::vector<pollfd> sockets;
    std::vector<NetConnection*> connections;
    for (const auto& [netId, player] : playersByNetId) {
        NetConnection* connection = player->getConnection();
        if (!connection || connection->socket() == InvalidSocket)
            continue;
        sockets.push_back({connection->socket(), POLLIN, 0});
        connections.push_back(connection);
    }
    if (sockets.empty() || ppoll(sockets.data(), sockets.size(), &ReadinessWait, nullptr) <= 0)
        return;
    for (size_t i = 0; i < sockets.size(); ++i)
        if (sockets[i].revents != 0)
            connections[i]->receive();
}

// A datagram speaks for a player only with the player's key and from the host of its connection.
// One that names no player costs a lookup and nothing more. Wrong keys from the player's host are
// counted: so many within a minute are a search for the key, and from then on the player's
// datagrams are read only from where its last correctly keyed one came from or from the port its
// connection announced.
void MorvaServer::readDatagrams()
{
    if (!udpBound)
        return;
    std::unordered_map<PlayerServer*, uint32_t> handled;
    // Datagrams the clients' time leaves wait in the socket's buffer.
    for (uint32_t read = 0; read < MaxDatagramsPerTick && clientTurns.hasTimeLeft(DatagramShare); ++read) {
        sockaddr_storage sender {};
        socklen_t senderLength = sizeof sender;
        const ssize_t n = recvfrom(udpSocket, datagramBuffer.data(), datagramBuffer.size(), 0,
            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0)
            return;
        const std::optional<DatagramHeader> header = readDatagramHeader(datagramBuffer.data(), size_t(n));
        if (!header)
            continue;
        auto* player = dynamic_cast<PlayerServer*>(findEntityByNetId(header->networkId));
        NetConnection* connection = player ? player->getConnection() : nullptr;
        if (!connection || !isSameHost(connection->peerAddress(), sender)
            || !connection->keyGuard().admits(sender, uint16_t(connection->udpPort())))
            continue;
        if (header->key != player->getUdpKey()) {
            if (connection->keyGuard().countWrongKey(DatagramKeyGuard::Clock::now()))
                consoleLine(ConsoleSource::nobody(),
                    "Datagrams for player %u are read only from its last address and port from now on: "
                    "%zu wrong keys within a minute",
                    unsigned(header->networkId), DatagramKeyGuard::MaxWrongKeys);
            continue;
        }
        connection->keyGuard().acceptKeyed(sender);
        // A datagram cannot wait in a socket of its own: over the player's count or time, dropped.
        if (++handled[player] > MaxMessagesPerTick || !hasTimeLeft(*player))
            continue;
        connection->touch();
        ByteBuffer message(datagramBuffer.data() + DatagramHeaderSize, uint32_t(n) - DatagramHeaderSize);
        handleTimed(*player, message);
    }
}

bool MorvaServer::isListed(const PlayerServer& player) const
{
    const auto it = playersByNetId.find(player.getNetworkId());
    return it != playersByNetId.end() && it->second == &player;
}

// The walk goes over a copy, in the order of the players' turns: handlers may join further players,
// who wait for the next tick. Messages the clients' time of the tick leaves wait in their sockets.
void MorvaServer::servePlayers()
{
    sendServerTableChanges();
    std::vector<uint32_t> ids;
    ids.reserve(playersByNetId.size());
    for (const auto& [netId, player] : playersByNetId)
        ids.push_back(netId);
    std::vector<PlayerServer*> players;
    players.reserve(ids.size());
    for (const uint32_t netId : clientTurns.turnOrder(std::move(ids)))
        players.push_back(playersByNetId.at(netId));
    for (PlayerServer* player : players) {
        if (NetConnection* connection = player->getConnection()) {
            connection->startTick();
            if (!clientTurns.hasTimeLeft())
                clientTurns.reachedWithoutTime(player->getNetworkId());
            ByteBuffer message;
            for (uint32_t i = 0; i < MaxMessagesPerTick && hasTimeLeft(*player) && clientTurns.hasTimeLeft()
                 && connection->readPacket(message);
                 ++i) {
                handleTimed(*player, message);
                message = ByteBuffer();
            }
            player->startMessageTime(); // the next tick's datagrams count anew
            connection->flush(udpSocket);
            sendWaitingState(*player);
            if (connection->silentSeconds() > PlayerSilenceSeconds || connection->isClosed())
                removeEntity(player);
        }
        if (player->hasFlags(ENTITY_STATUS_REMOVED) && isListed(*player))
            leave(*player);
    }
    leaveRemovedPlayers();
}

std::string MorvaServer::leaveCause(const PlayerServer& player) const
{
    const NetConnection* connection = player.getConnection();
    if (connection && !connection->closeReason().empty())
        return "closed: " + connection->closeReason();
    if (connection && connection->isClosed())
        return "its client closed the connection";
    if (connection && connection->silentSeconds() > PlayerSilenceSeconds)
        return "silent for " + std::to_string(connection->silentSeconds()) + " s";
    if (!running)
        return "the server stops";
    return "removed";
}

void MorvaServer::leave(PlayerServer& player)
{
    consoleLine(ConsoleSource::nobody(), "Player %u (account %s) left: %s", unsigned(player.getNetworkId()),
        printable(player.getUsername().text(), MaxShownNameBytes).c_str(), leaveCause(player).c_str());
    if (ConsoleShare* share = player.getConsoleShare())
        Console::process().reportLeftOut(*share, true);
    ByteBuffer left(SERVER_PACKET_PLAYER_LEFT);
    left.writeU24(player.getNetworkId());
    if (isListed(player))
        playersByNetId.erase(player.getNetworkId());
    for (const auto& [netId, other] : playersByNetId) {
        other->getWaitingProperties().forget(player.getNetworkId());
        other->getWaitingMoves().forget(player.getNetworkId());
        other->getSenderShares().forget(player.getNetworkId());
        other->sendPacket(left, false);
    }
    if (NetConnection* connection = player.getConnection())
        connection->close();
    const sgs_Variable self = player.getScriptObject();
    if (!fireGameEvent(GAME_EVENT_PLAYER_DISCONNECT, 1, &self))
        (void)player.saveAccountAtLeave();
}

// Deletion at the end of the tick must find none of them listed.
void MorvaServer::leaveRemovedPlayers()
{
    for (;;) {
        PlayerServer* removed = nullptr;
        for (const auto& [netId, player] : playersByNetId)
            if (player->hasFlags(ENTITY_STATUS_REMOVED))
                removed = player;
        if (!removed)
            return;
        leave(*removed);
    }
}

void MorvaServer::leaveAll()
{
    std::vector<PlayerServer*> players;
    for (const auto& [netId, player] : playersByNetId)
        players.push_back(player);
    for (PlayerServer* player : players)
        removeEntity(player);
    leaveRemovedPlayers();
    deleteRemovedEntities();
}

} // namespace Brivell
