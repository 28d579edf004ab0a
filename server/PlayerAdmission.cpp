// Logins back from the account service: a refused one is told and closed; an accepted one becomes a
// player, which the server script admits itself or which loads its account and joins at once.
#include <cstdio>
#include <string>

#include "core/ConsoleText.h"
#include "engine/ScriptGlobals.h"
#include "server/MorvaServer.h"
#include "server/PlayerServer.h"
#include "server/ServerMessages.h"

namespace Brivell {

namespace {

const std::string InUseRefusal = "the account is in use";

// Where a player stands before its account places it.
constexpr double StartX = 512;
constexpr double StartY = 512;

// Account names are told apart as scripts tell them apart (findPlayerByName): in any ASCII case.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

void MorvaServer::admitAuthenticatedPlayers()
{
    for (LoginResult& result : loginVerifier->takeVerdicts()) {
        // Two players on one account would overwrite each other's saves, and two whose names
        // differ only in case could not be told apart by scripts.
        const bool held = result.accepted && isAccountHeld(result.login.accountName);
        if (!result.accepted || held) {
            // The client hears only "Authentication error"; the operator learns why.
            const std::string& why = held ? InUseRefusal : result.refusal;
            if (!why.empty())
                printf("Login of %s refused: %s\n",
                    printable(result.login.accountName, MaxShownNameBytes).c_str(), why.c_str());
            result.connection->queuePacket(errorMessage("Authentication error"));
            result.connection->close();
            continue;
        }
        admit(result);
    }
}

// The login's place among the waiting connections of its address is given back here.
void MorvaServer::admit(LoginResult& login)
{
    auto* player = new PlayerServer(std::move(login.connection), StartX, StartY);
    player->setAccountPath("accounts/" + login.login.accountName + ".json");
    player->setNickname(login.login.nickname);
    player->setUsername(HashedString(login.login.accountName));
    admittedPlayers.push_back(player);

    const sgs_Variable self = player->getScriptObject();
    if (fireGameEvent(GAME_EVENT_PLAYER_INIT, 1, &self))
        return; // the script joins the player when it sees fit
    (void)player->loadFromFile();
    playerJoin(*player);
}

bool MorvaServer::isAccountHeld(const std::string& accountName) const
{
    const std::string lower = lowerAscii(accountName);
    for (const PlayerServer* waiting : admittedPlayers)
        if (waiting->getLowerUsername().text() == lower)
            return true;
    for (const auto& [netId, player] : playersByNetId)
        if (player->getLowerUsername().text() == lower)
            return true;
    return false;
}

// Such a player is in no level and has no network id, so it leaves without a word: it is only
// closed and, unless a script removed it already, removed.
void MorvaServer::serveWaitingPlayers()
{
    for (auto it = admittedPlayers.begin(); it != admittedPlayers.end();) {
        PlayerServer& player = **it;
        NetConnection& connection = *player.getConnection();
        if (!player.hasFlags(ENTITY_STATUS_REMOVED)) {
            connection.receive();
            connection.flush(udpSocket);
            if (connection.silentSeconds() <= PlayerSilenceSeconds && !connection.isClosed()) {
                ++it;
                continue;
            }
            removeEntity(&player);
        }
        connection.close();
        it = admittedPlayers.erase(it);
    }
}

} // namespace Brivell
