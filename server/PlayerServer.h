// The player as the server keeps it: bound to one client's connection, with its account file,
// its UDP key, what its client already received (levels, classes) and the properties whose client
// values are ignored until the client catches up with the force counter.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/Console.h"
#include "core/JsonNumber.h"
#include "objects/ForceCounter.h"
#include "objects/PlayerClientServer.h"
#include "server/ReceiverRelays.h"
#include "server/RelayLimits.h"

namespace Brivell {

// The account that players without an account file of their own start from.
inline constexpr const char* TemplateAccountPath = "defaultAccount.json";

class PlayerServer : public PlayerClientServer {
public:
    // Where the level-13 default places a player before its account is read.
    static inline const char* const DefaultLevelName = "level13.nw";
    // The time the client has to answer a throw request.
    [[nodiscard]] static const HashedString& forceThrowTimer();

    // The player owns its client's connection from here on; it may be null (no client).
    PlayerServer(std::unique_ptr<NetConnection> connection, double x, double y);
    ~PlayerServer() override;

    // A player that leaves asks its client to throw what it carries.
    void onRemoved() override;
    bool update(double dt) override;
    void onLeaveLevel() override;
    // Hurt away from the middle of the hit area; a thrown object hurts by 0.5.
    bool onWasHit(const Rectangle& area, AbstractLevelEntity* attacker, double damage) override;
    bool onWasPelt(AbstractLevelEntity& object, AbstractLevelEntity* thrower) override;

    void writeFullState(AdvancedLevelObject* viewer, ByteBuffer& out) override;
    void writeStateSince(AdvancedLevelObject* viewer, ByteBuffer& out, double since) override;
    void writeChangedProperties(AdvancedLevelObject* viewer, ByteBuffer& out, double since) override;
    void applyColors() override;
    bool readProperty(uint32_t id, ByteBuffer& in, bool skip) override;
    // The server moves no player by knockback (the client does); the hurt time runs down.
    bool updateHurt(double dt, bool applyKnockback) override;

    void forceProperty(uint32_t id) override { forcedProperties.force(id); }
    bool setAction(int32_t newAction) override;
    // The others watching learn of the lift (message 8).
    void lift(AdvancedLevelObject* target) override;
    // The client throws: it is asked to (message 9) and its answer reaches throwAndNotify. False
    // for nothing carried or a local object.
    bool throwCarriedAt(double atX, double atY, int32_t throwDir) override;
    void setHead(const HashedString& image) override;
    void setFlag(uint32_t hash, std::string_view name) override;
    void unsetFlag(uint32_t hash) override;
    int32_t addWeaponObject(IWeapon* weapon) override;
    bool loadFromFile() override;
    bool saveToFile() override;
    void sendPacket(const ByteBuffer& message, bool unreliable) override;
    // A script's message 20, which may carry what a client gave it: bulk, within the share of this
    // player's link of the player whose message is being handled (MorvaServer::passOnTrigger).
    void sendBulk(const ByteBuffer& message) override;
    // Behind the game's own messages; its room and size are checked by the caller (hasRoomForBulk,
    // takesBulkOf).
    void queueBulk(const ByteBuffer& message);
    void sendNpcClass(NpcClass& npcClass) override;

    // Level contents, once per level and client.
    void sendLevel(Level& level);
    // The marked properties: everything to the own client, the forwarded ids to the players in
    // the watched levels. Nothing when nothing is marked.
    void flushPropertyUpdates();
    // The client's reported position, speeds and direction to the other players watching.
    void relayClientMove();
    // The client's throw: the others watching learn of it (message 10, not for a local object),
    // then the carried entity is thrown.
    void throwAndNotify(double atX, double atY, int32_t throwDir);

    // The account: applied from a parsed file (false when its version is not "1.0"), or built.
    bool loadAccountJson(const JsonDocument& document);
    [[nodiscard]] cJSON* buildAccountJson();
    // Moves the player to the level and position where the template of new accounts starts;
    // false, moving nothing, when the template names no level.
    bool moveToTemplateStart();
    // The save when the player leaves: skipped, with one console line, when the account's own
    // file was not applied (saving would overwrite the account); a failed save prints one line.
    bool saveAccountAtLeave();
    // Set when the account's own file exists but was not applied: saving would overwrite it.
    bool isAccountSaveBlocked() const { return accountSaveBlocked; }

    const std::string& getAccountPath() const { return accountPath; }
    void setAccountPath(std::string path) { accountPath = std::move(path); }
    uint32_t getUdpKey() const { return udpKey; }
    bool isJoined() const { return joined != 0; }
    void setJoined() { joined = 1; }
    const std::string& getToken() const { return token; }
    void setToken(std::string value) { token = std::move(value); }
    ForcedProperties& getForcedProperties() { return forcedProperties; }
    // Whether a dropped oversized value of this player's client may be reported now: once a
    // minute at most, so that a client cannot flood the console with them.
    [[nodiscard]] bool takeOversizeNotice(std::chrono::steady_clock::time_point now)
    {
        return oversizeNotice.take(now);
    }

    // Relays to this player. The mark is the output its connection takes in RelayBacklogSeconds,
    // as measured, between MinRelayBacklogMark and the largest mark set here (all of that until
    // measured). Past the mark it is behind: relayed bulk to it (message 18, chat, triggers) is
    // dropped. State (forwarded properties, moves, entries of the shared table) waits, only its
    // latest value, while the output is past a quarter of the mark, so that it is never much older
    // than that when it arrives.
    static constexpr double RelayBacklogSeconds = 2.0;
    static constexpr uint64_t MinRelayBacklogMark = 16384;
    void setRelayBacklogMark(uint64_t bytes) { maxRelayBacklogMark = bytes; }
    [[nodiscard]] uint64_t relayBacklogMark() const;
    [[nodiscard]] bool isRelayBacklogged() const;
    [[nodiscard]] bool isStateBehind() const;
    // Whether bulk queued now stays within the mark, with the output it waits behind.
    [[nodiscard]] bool hasRoomForBulk() const;
    // Whether its link takes a bulk message this large in about a second (NetConnection::takesBulkOf).
    [[nodiscard]] bool takesBulkOf(uint64_t bytes) const;
    // Whether a message that may go by UDP does (the client enabled it).
    [[nodiscard]] bool sendsByUdp() const;
    // The bytes a second its connection takes, once measured.
    [[nodiscard]] std::optional<double> drainRate() const;
    WaitingProperties& getWaitingProperties() { return waitingProperties; }
    LatestMessages<uint32_t>& getWaitingMoves() { return waitingMoves; }
    LatestMessages<std::string>& getWaitingTableEntries() { return waitingTableEntries; }
    // What waits for this player, all kinds together.
    [[nodiscard]] uint64_t waitingBytes() const
    {
        return waitingProperties.bytes() + waitingMoves.bytes() + waitingTableEntries.bytes();
    }
    // What each other player may still pass on to this one.
    SenderShares& getSenderShares() { return senderShares; }
    // What this player's client has passed on to others, and the notices about its limits.
    ByteRateBudget& getRelayBudget() { return relayBudget; }
    OncePerMinute& getRelayNotice() { return relayNotice; }
    OncePerMinute& getBusyNotice() { return busyNotice; }
    // Main-thread time its messages took in the current tick.
    std::chrono::nanoseconds getMessageTime() const { return messageTimeThisTick; }
    void addMessageTime(std::chrono::nanoseconds time) { messageTimeThisTick += time; }
    void startMessageTime() { messageTimeThisTick = {}; }
    size_t getSentClassCount() const { return sentClasses.size(); }
    // The console lines that this player's client causes are charged here: its account's share,
    // which a new login of the account takes over as it was.
    ConsoleShare* getConsoleShare() const { return consoleShare.get(); }
    void setConsoleShare(std::shared_ptr<ConsoleShare> share) { consoleShare = std::move(share); }

private:
    [[nodiscard]] Rectangle areaAhead() const;
    void touchAhead();
    void followLink();
    void sendToWatchers(const ByteBuffer& message, bool unreliable);

    std::unique_ptr<NetConnection> ownConnection;
    std::string accountPath;
    uint32_t udpKey = 0;
    uint8_t joined = 0;
    std::unordered_set<const Level*> sentLevels;
    std::unordered_set<const NpcClass*> sentClasses;
    ForcedProperties forcedProperties;
    std::string token;
    bool accountSaveBlocked = false;
    OncePerMinute oversizeNotice;
    uint64_t maxRelayBacklogMark = UINT64_MAX;
    WaitingProperties waitingProperties;
    LatestMessages<uint32_t> waitingMoves; // message 6 by mover
    LatestMessages<std::string> waitingTableEntries; // message 37 by key
    SenderShares senderShares;
    ByteRateBudget relayBudget;
    OncePerMinute relayNotice;
    OncePerMinute busyNotice;
    std::chrono::nanoseconds messageTimeThisTick {0};
    std::shared_ptr<ConsoleShare> consoleShare;
};

} // namespace Brivell
