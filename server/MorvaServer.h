// The whole running server: the engine plus start-up and the 25 ms main loop that accepts
// clients, runs the pre-login exchange, admits verified logins, reads TCP and UDP, ticks the
// engine, reports to the account service and paces itself.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ByteBuffer.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "objects/LevelWatcherRelay.h"
#include "script/HeldScriptValue.h"
#include "server/AddressLimits.h"
#include "server/ClientTurns.h"
#include "server/DescriptorLimit.h"
#include "server/FileServer.h"
#include "server/LoginVerifier.h"
#include "server/NetConnection.h"
#include "server/PlayerWarpSteps.h"
#include "server/PreLogin.h"
#include "server/ReceiverRelays.h"
#include "server/RelayLimits.h"
#include "server/ReportSchedule.h"
#include "server/ServerConfig.h"

namespace Brivell {

class PlayerServer;

class MorvaServer : public MorvaEngine {
public:
    static constexpr size_t MaxPendingConnections = 70;
    // Connections taken from the listener per tick; the rest wait in its backlog. Enough that a
    // flood of reconnecting clients, each turned away at once, does not keep others waiting.
    static constexpr size_t MaxAcceptsPerTick = 512;
    static constexpr int64_t PendingSilenceSeconds = 20;
    static constexpr double TickMilliseconds = 25.0;
    static constexpr double UnitStepMilliseconds = 50.0;
    static constexpr uint32_t MaxDatagram = 65535;
    static constexpr uint32_t UdpReceiveBuffer = 4 * 1024 * 1024;
    // Nothing a client sends before it has joined comes near this.
    static constexpr uint32_t MaxWaitingInput = 65536;
    // A game client is closed only for not reading: when the socket has taken none of its unsent
    // output for this long, or when that output passes "maxUnsentBytes" however it reads.
    static constexpr int64_t OutputStallSeconds = 30;
    // Bytes of a joined player's messages decoded per tick (the rest waits in its socket), and
    // the most one of its frames may hold, inflated or not.
    static constexpr uint32_t DecodedBytesPerTick = 65536;
    static constexpr uint32_t MaxJoinedFrame = 1024 * 1024;
    // A joined player is removed after more than this many seconds without a sign of life.
    static constexpr int64_t PlayerSilenceSeconds = 20;
    // Messages of one player handled per tick, TCP and UDP each; the rest wait for the next
    // tick (TCP) or are dropped (UDP), so that one client cannot hold the main thread.
    static constexpr uint32_t MaxMessagesPerTick = 128;
    // Datagrams read per tick in all; the rest wait in the socket's buffer.
    static constexpr uint32_t MaxDatagramsPerTick = 4096;
    // The part of the clients' time of a tick ("maxTotalClientMillisPerTick") that datagrams may
    // take, read first; the rest is the TCP messages' at least.
    static constexpr double DatagramShare = 0.5;
    static constexpr const char* ServerScriptPath = "serverscript.sgs";
    static constexpr const char* AccountsFolder = "accounts";

    MorvaServer();
    ~MorvaServer() override;

    int run(int argc, char** argv) override;
    void onServerTableChanged(sgs_Variable key, sgs_Variable value) override;
    void displaySign(Player& player, int32_t signIndex, const std::string& text) override;

    // Puts a logged-in player whose account was loaded into the world; once per player.
    void playerJoin(PlayerServer& player);
    // A level known and not failed, or one whose file is in the world's folders.
    [[nodiscard]] bool levelExists(const HashedString& name);
    // One message of a joined player, by TCP or inside a datagram; the read position is at its type.
    void handlePacket(PlayerServer& player, ByteBuffer& message);

    void loadConfig(const std::string& path);
    // Sends the player-count report (on a report thread).
    void updateServerList(size_t playerCount);

    // Joined players by network id.
    std::unordered_map<uint32_t, PlayerServer*>& getJoinedPlayers() { return playersByNetId; }
    // Changes of `server` since the last call, the latest value of each key, to every joined
    // player (waiting for a player that is behind); once a tick.
    void sendServerTableChanges();
    // The script function that handles client messages of this type from now on.
    void setPacketHandler(uint32_t type, sgs_Variable handler);

    // What a client's messages pass on to others (server/RelayToPlayers.cpp). Relays are best
    // effort: within the sender's "maxRelayBytesPerSecond" and its share of each receiver's drain;
    // for a receiver that is behind (PlayerServer::isRelayBacklogged) bulk is dropped and state
    // waits, only its latest value.
    // Message 18 with its data, to one receiver; false when dropped. Bulk larger than what the
    // receiver's link takes in about a second (PlayerServer::takesBulkOf) is dropped.
    bool passOnBulk(PlayerServer& sender, PlayerServer& receiver, const ByteBuffer& message);
    // A script's message 20 to one receiver, as bulk; while a player's message is being handled,
    // within that player's share of the receiver's link, as its relays are. False when dropped.
    bool passOnTrigger(PlayerServer& receiver, const ByteBuffer& message);
    // The sender's forwarded properties, as one message 7, to the players located in the levels
    // it watches; what cannot go now waits, but for chat, which goes on its own or is dropped.
    void passOnProperties(PlayerServer& sender, const std::vector<ForwardedValue>& values);

private:
    using Clock = std::chrono::steady_clock;

    // A connection before login, with its place among those its address may have waiting.
    struct WaitingConnection {
        std::unique_ptr<NetConnection> connection;
        AddressLimits::Slot slot;
        Clock::time_point loginDeadline; // closed then unless it has sent its login
        PreLoginProgress progress;
    };
    // A login whose token check waits for its address's turn, waits in the verifier or runs.
    struct CheckingLogin {
        std::unique_ptr<NetConnection> connection;
        AddressLimits::Slot slot;
        Clock::time_point loginDeadline; // refused then unless its check has started
        LoginRequest login;
        bool submitted = false;
    };

    // False when the server cannot serve (the game port could not be bound).
    [[nodiscard]] bool startUp();
    void createMissingAccountsFolder();
    void tick();
    void acceptConnections();
    void servePendingConnections();
    // Hands logins to the verifier as their addresses' turns allow; drops those whose client
    // left, and refuses those whose check has not started by their deadline.
    void serveCheckingLogins();
    void admitAuthenticatedPlayers();
    void admit(CheckingLogin& login);
    // An account held (in any case of its name) by a joined player or an admitted one waiting to join.
    [[nodiscard]] bool isAccountHeld(const std::string& accountName) const;
    // Admitted players that a script has not joined yet: sent what is queued, dropped when silent.
    void serveWaitingPlayers();
    void readPlayerSockets();
    void readDatagrams();
    void servePlayers();
    // Why a removed player leaves, for its console line.
    [[nodiscard]] std::string leaveCause(const PlayerServer& player) const;
    // Whether the player holds its entry in playersByNetId (a removed one's id may pass on).
    [[nodiscard]] bool isListed(const PlayerServer& player) const;
    // Announces a removed player's leaving (on the console too, with its account and cause), closes
    // its connection and saves its account.
    void leave(PlayerServer& player);
    // The players removed since their turn in the walk leave too, before they are deleted.
    void leaveRemovedPlayers();
    // At a stop every joined player leaves as if its client had gone.
    void leaveAll();
    void startReportIfDue();
    // Takes bytes from the sender's budget and its share of the receiver's drain; false (nothing
    // taken) when either is spent. Without senderBudget, only the share is taken.
    [[nodiscard]] bool takeRelayBudget(
        PlayerServer& sender, PlayerServer& receiver, uint64_t bytes, bool senderBudget = true);
    // At most one console line a minute per sender.
    void reportDroppedRelay(PlayerServer& sender);
    // The sender's properties that waited for the receiver, as far as the sender's budget and
    // share allow; false when they still wait.
    bool sendWaitingPropertiesOf(uint32_t senderId, PlayerServer& receiver);
    // State that waited for the receiver (moves, table entries, forwarded properties), once its
    // output is no longer behind.
    void sendWaitingState(PlayerServer& receiver);
    // All game clients' unsent output together over "maxTotalUnsentBytes": the largest are closed.
    void limitUnsentOutput();
    // Handles one message and charges its time to the player and to all clients' time of the tick.
    void handleTimed(PlayerServer& player, ByteBuffer& message);
    [[nodiscard]] bool hasTimeLeft(const PlayerServer& player) const;
    void pace(Clock::time_point tickStart);
    void compileClientScript();
    // One console line for each part of the working directory that is missing.
    void reportMissingWorldFiles();

    uint8_t running = 1;
    double delta = 1.0;
    std::list<WaitingConnection> pendingConnections;
    std::unique_ptr<AddressLimits> waitingLimits;
    std::unique_ptr<LoginVerifier> loginVerifier; // holds authenticatedPlayers
    std::map<uint64_t, CheckingLogin> checkingLogins; // by check id, so oldest first
    uint64_t nextCheckId = 1;
    std::string serverName;
    ByteBuffer compiledClientScript;
    uint32_t clientScriptCrc = 0;
    uint32_t tcpPort = 14804;
    uint32_t udpPort = 1000;
    ServerConfig config; // apiKey and the account service's address
    std::unique_ptr<FileServer> fileServer;
    SocketHandle tcpSocket = InvalidSocket;
    SocketHandle udpSocket = InvalidSocket;
    // Admitted players not joined yet: a script that takes over the admission joins them.
    std::list<PlayerServer*> admittedPlayers;

    std::unordered_map<uint32_t, PlayerServer*> playersByNetId;
    // Script handlers of client message types, set by registerServerPackage.
    std::unordered_map<uint32_t, HeldScriptValue> packetHandlers;
    LevelWatcherRelay watcherRelay;
    // Entries of `server` changed since they were last sent, by key.
    LatestMessages<std::string> changedServerEntries;
    PlayerWarpSteps warpSteps;

    // The player whose message is being handled: what scripts pass on meanwhile is its to pass on.
    PlayerServer* handledPlayer = nullptr;
    // All clients' message time in a tick, and the order of their turns.
    ClientTurns clientTurns {ClientTurns::Duration {}};
    OncePerMinute clientsBusyNotice;

    bool udpBound = false;
    std::vector<uint8_t> datagramBuffer = std::vector<uint8_t>(MaxDatagram);
    ReportSchedule reportSchedule;
    AcceptFailureReport acceptFailures {"The game port"};
};

} // namespace Brivell
