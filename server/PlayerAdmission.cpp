// Logins from the moment they are sent: their token checks started as their addresses' turns allow
// and dropped for clients that leave; then, back from the account service, a refused one is told
// and closed, and an accepted one becomes a player, which the server script admits itself or which
// loads its account and joins at once.
#include <poll.h>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "engine/ScriptGlobals.h"
#include "server/MorvaServer.h"
#include "server/PlayerServer.h"
#include "server/ServerMessages.h"

namespace Brivell {

namespace {

const std::string InUseRefusal = "the account is in use";

constexpr timespec NoWait {0, 0};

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

// What a client sends while its login is checked waits unread in its socket until it has joined;
// one readiness check finds the clients that left (or whose connection failed).
void MorvaServer::serveCheckingLogins()
{
    std::vector<pollfd> sockets;
    sockets.reserve(checkingLogins.size());
    for (const auto& [id, waiting] : checkingLogins)
        sockets.push_back({waiting.connection->socket(), POLLRDHUP, 0});
    if (!sockets.empty())
        (void)ppoll(sockets.data(), sockets.size(), &NoWait, nullptr);
    const Clock::time_point now = Clock::now();
    size_t at = 0;
    for (auto it = checkingLogins.begin(); it != checkingLogins.end(); ++at) {
        const uint64_t id = it->first;
        CheckingLogin& waiting = it->second;
        if (sockets[at].revents != 0) {
            if (waiting.submitted)
                (void)loginVerifier->cancel(id);
            waiting.connection->close();
            it = checkingLogins.erase(it);
            continue;
        }
        // A check that has started is let finish; its request has a time-out of its own.
        if (now >= waiting.loginDeadline && (!waiting.submitted || loginVerifier->cancel(id))) {
            consoleLine(ConsoleSource(waiting.connection->consoleShare()),
                "Login of %s refused: not checked within maxLoginSeconds",
                printable(waiting.login.accountName, MaxShownNameBytes).c_str());
            waiting.connection->queuePacket(errorMessage("Authentication error"));
            waiting.connection->close();
            it = checkingLogins.erase(it);
            continue;
        }
        if (!waiting.submitted)
            waiting.submitted = loginVerifier->submit({id, waiting.slot.address(), waiting.login.accountName,
                waiting.login.token, waiting.connection->consoleShareHandle()});
        ++it;
    }
}

void MorvaServer::admitAuthenticatedPlayers()
{
    for (CheckVerdict& verdict : loginVerifier->takeVerdicts()) {
        const auto found = checkingLogins.find(verdict.id);
        if (found == checkingLogins.end())
            continue; // its client has left
        CheckingLogin login = std::move(found->second);
        checkingLogins.erase(found);
        // Two players on one account would overwrite each other's saves, and two whose names
        // differ only in case could not be told apart by scripts.
        const bool held = verdict.accepted && isAccountHeld(login.login.accountName);
        if (!verdict.accepted || held) {
            // The client hears only "Authentication error"; the operator learns why.
            const std::string& why = held ? InUseRefusal : verdict.refusal;
            if (!why.empty())
                consoleLine(ConsoleSource(login.connection->consoleShare()), "Login of %s refused: %s",
                    printable(login.login.accountName, MaxShownNameBytes).c_str(), why.c_str());
            login.connection->queuePacket(errorMessage("Authentication error"));
            login.connection->close();
            continue;
        }
        admit(login);
    }
}

// The login's place among the waiting connections of its address is given back here.
void MorvaServer::admit(CheckingLogin& login)
{
    auto* player = new PlayerServer(std::move(login.connection), StartX, StartY);
    player->setAccountPath(std::string(AccountsFolder) + "/" + login.login.accountName + ".json");
    player->setNickname(login.login.nickname);
    player->setUsername(HashedString(login.login.accountName));
    const std::string shownName = printable(login.login.accountName, MaxShownNameBytes);
    player->setConsoleShare(
        Console::process().share("account " + player->getLowerUsername().text(), "account " + shownName));
    admittedPlayers.push_back(player);

    const sgs_Variable self = player->getScriptObject();
    if (fireGameEvent(GAME_EVENT_PLAYER_INIT, 1, &self))
        return; // the script joins the player when it sees fit
    (void)player->loadFromFile();
    // Refused (its account file cannot be read): dropped with the waiting players.
    if (player->getConnection()->isClosed())
        return;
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

// Such a player is in no level and has no network id, so no client hears of its leaving: it is
// only closed and, unless a script removed it already, removed, with one console line.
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
        consoleLine(ConsoleSource::nobody(), "Account %s left before it joined: %s",
            printable(player.getUsername().text(), MaxShownNameBytes).c_str(), leaveCause(player).c_str());
        connection.close();
        it = admittedPlayers.erase(it);
    }
}

} // namespace Brivell
