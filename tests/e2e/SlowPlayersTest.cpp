// Players on slow links, run as the attacks on them, scaled down to seconds: writes of the shared
// table, relays aimed at a slow player, and a crowd whose moves outrun a slow watcher. The slow
// player reads at a fixed rate through a small receive buffer; outcomes are counted at least or at
// most, and the delays are reported, asserted only as a bound far above what a loaded machine adds.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace {

constexpr uint8_t PropChat = 37;
constexpr uint8_t MoveMessage = SERVER_PACKET_PLAYER_UPDATE;
constexpr uint8_t ServerTable = SERVER_PACKET_SERVER_TABLE;

Bytes chatLine(const std::string& text)
{
    return cat({{ClientProperties, 0, PropChat}, {uint8_t(text.size()), 0}, bytesOf(text)});
}

// The square server with an object of the class given (its whole file) at (40, 40).
std::unique_ptr<ServerProcess> startSquareWithObject(const FakeAccountService& service,
    const std::vector<std::string>& accounts, const std::string& objectClass)
{
    return ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
        for (const std::string& name : accounts)
            writeAccount(dir, name, "square.nw", 100, 100);
        std::ofstream(dir / "world" / "npcs" / "thing.npc") << objectClass;
        std::ofstream(dir / "world" / "square.nw", std::ios::app)
            << "NPC - 40 40\n//object \"thing\"\nNPCEND\n";
    });
}

// Message 11 to the object: the event with one string argument, or none.
Bytes objectEvent(uint32_t netId, const std::string& event, const std::optional<Bytes>& text = std::nullopt)
{
    Bytes message = cat({{11, 0}, u24(netId), {uint8_t(event.size())}, bytesOf(event)});
    if (!text) {
        message.push_back(0);
        return message;
    }
    // The string serialized: one value, a string of text's length, returned.
    const Bytes value = cat({{'P', 4}, u24(uint32_t(text->size())), {0}, *text, {'R', 0, 0, 0, 0}});
    return cat({message, {1}, u24(uint32_t(value.size())), value});
}

std::vector<std::optional<JoinedClient>> joinAll(const std::vector<std::string>& accounts)
{
    std::vector<std::optional<JoinedClient>> joined;
    for (const std::string& name : accounts)
        joined.push_back(joinGame(name, name));
    for (auto& each : joined)
        if (each)
            (void)receiveQuiet(*each->client);
    return joined;
}

// The square server with the players named first and the movers m0..m<movers - 1> after them, all
// joined; counters gets each mover's move counter, in order. Fatal failures end the calling test.
std::unique_ptr<ServerProcess> startCrowd(const FakeAccountService& service, std::vector<std::string> names,
    int movers, std::vector<std::optional<JoinedClient>>& joined, std::vector<uint8_t>& counters)
{
    const size_t first = names.size();
    for (int i = 0; i < movers; ++i)
        names.push_back("m" + std::to_string(i));
    auto server = startSquare(service, {}, names);
    EXPECT_TRUE(server->isReady()) << server->console().output();
    if (!server->isReady())
        return server;
    joined = joinAll(names);
    for (auto& each : joined) {
        EXPECT_TRUE(each) << server->console().output();
        if (!each)
            return server;
    }
    for (size_t i = first; i < joined.size(); ++i) {
        const std::optional<uint8_t> counter
            = pushAndLearnCounter(*joined[i]->client, joined[i]->netId, 100, 100);
        EXPECT_TRUE(counter);
        if (!counter)
            return server;
        counters.push_back(*counter);
    }
    return server;
}

// A mover's position names its move: x counts up, y counts the rounds.
std::pair<uint32_t, uint32_t> movePlace(uint32_t seq) { return {100 + seq % 400, 100 + seq / 400}; }

// The median and 99th percentile of the times, for the report.
void reportDelays(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::printf("[ slow     ] %s: p50 %.0f ms, p99 %.0f ms (%zu)\n", what, ms[ms.size() / 2],
            ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size());
}

// Reads a slow player's messages on a thread of its own, as they come through its throttled link.
class SlowReader {
public:
    template <typename Take>
    SlowReader(TestClient& client, Take take)
        : client_(client)
    {
        thread_ = std::thread([this, take] {
            while (!stopped_) {
                auto m = client_.receive(milliseconds(100));
                if (!m)
                    continue;
                const std::lock_guard lock(mutex_);
                take(*m, Clock::now());
            }
        });
    }
    ~SlowReader() { stop(); }
    void stop()
    {
        stopped_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Runs f under the lock that the reader takes for each message.
    template <typename F> auto locked(F f)
    {
        const std::lock_guard lock(mutex_);
        return f();
    }
    // Waits until test() holds under the reader's lock; false when it does not within the time.
    template <typename Test> bool waitUntil(Test test, milliseconds timeout)
    {
        for (const auto end = Clock::now() + timeout; Clock::now() < end;) {
            if (locked(test))
                return true;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }

private:
    TestClient& client_;
    std::mutex mutex_;
    std::atomic<bool> stopped_ = false;
    std::thread thread_;
};

} // namespace

// Writers flood a handler that adds one to a `server` entry with every message. Each player gets
// at most one change of the entry a tick, the last with the final count; a player on a slow link
// stays connected, learns the final count and sees a neighbour's moves.
TEST(SlowPlayers, SharedTableChangesGoOutOnceATickWithTheLatestValue)
{
    FakeAccountService service;
    const std::string script = R"(
registerServerPackage(202, function(type, player)
{
    if (server.count === null)
        server.count = 1;
    else
        server.count += 1;
});
registerServerPackage(203, function(type, player) { println("writer done"); });
)";
    const std::vector<std::string> names {"w1", "w2", "w3", "w4", "fast", "slow", "mover"};
    auto server = startSquare(service, {}, names, script);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto joined = joinAll(names);
    for (auto& each : joined)
        ASSERT_TRUE(each) << server->console().output();
    JoinedClient& fast = *joined[4];
    JoinedClient& slow = *joined[5];
    JoinedClient& mover = *joined[6];
    const std::optional<uint8_t> counter = pushAndLearnCounter(*mover.client, mover.netId, 100, 100);
    ASSERT_TRUE(counter);
    slow.client->throttle(4000);

    std::map<uint32_t, Clock::time_point> moved;
    std::vector<double> moveDelays;
    size_t slowTableMessages = 0;
    std::string slowLastCount;
    SlowReader reader(*slow.client, [&](const Bytes& m, Clock::time_point at) {
        if (typeOf(m) == MoveMessage && m.size() >= 10 && u24At(m, 1) == mover.netId) {
            const uint32_t seq = (u24At(m, 7) - 100) * 400 + u24At(m, 4) - 100;
            if (const auto sent = moved.find(seq); sent != moved.end())
                moveDelays.push_back(std::chrono::duration<double, std::milli>(at - sent->second).count());
        } else if (typeOf(m) == ServerTable && containsText(m, "count")) {
            ++slowTableMessages;
            slowLastCount.assign(m.begin() + 7, m.end());
        }
    });

    // Each writer's messages, then 203, which its handler sees after all of them.
    std::vector<std::thread> writers;
    for (size_t i = 0; i < 4; ++i)
        writers.emplace_back([&, i] {
            for (int frame = 0; frame < 100; ++frame) {
                joined[i]->client->sendMessages(std::vector<Bytes>(64, message(202)));
                std::this_thread::sleep_for(milliseconds(20));
            }
            joined[i]->client->sendMessages({message(203)});
        });
    size_t fastTableMessages = 0;
    std::string finalCount;
    const auto start = Clock::now();
    uint32_t seq = 0;
    for (; countOf(drained(server->console()), "writer done") < 4
         && Clock::now() < start + std::chrono::seconds(60);
         ++seq) {
        const auto [x, y] = movePlace(seq);
        reader.locked([&] { moved.emplace(seq, Clock::now()); });
        mover.client->sendMessages({moveReport(*counter, x, y)});
        for (const auto next = Clock::now() + milliseconds(100); Clock::now() < next;)
            if (auto m = fast.client->receive(milliseconds(20)); m && typeOf(*m) == ServerTable) {
                ++fastTableMessages;
                finalCount.assign(m->begin() + 7, m->end());
            }
        if (seq % 50 == 0)
            for (auto* each : {&fast, &slow})
                keepAlive(*each->client);
    }
    for (std::thread& writer : writers)
        writer.join();
    ASSERT_EQ(countOf(drained(server->console()), "writer done"), 4u);
    // The last change, sent in the tick after the last write at the latest.
    for (auto m = fast.client->receive(milliseconds(500)); m; m = fast.client->receive(milliseconds(500)))
        if (typeOf(*m) == ServerTable) {
            ++fastTableMessages;
            finalCount.assign(m->begin() + 7, m->end());
        }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_FALSE(finalCount.empty());
    EXPECT_TRUE(reader.waitUntil([&] { return slowLastCount == finalCount; }, milliseconds(30000)));
    reader.stop();
    reportDelays("a neighbour's moves seen on a 32 kbit/s link under table writes", moveDelays);
    std::printf("[ slow     ] table messages: %zu to a fast player, %zu to the slow one, for %d writes "
                "in %.1f s\n",
        fastTableMessages, slowTableMessages, 4 * 100 * 64, seconds);
    // Up to 128 writes a writer and tick, but one change a tick of at least 25 ms.
    EXPECT_LE(double(fastTableMessages), seconds * 40 + 2);
    EXPECT_LE(double(slowTableMessages), seconds * 40 + 2);
    EXPECT_GE(moveDelays.size(), size_t(seq) / 2);
    EXPECT_FALSE(slow.client->waitClosed(milliseconds(100)));
}

// Three attackers relay 65,536 bytes that do not compress to a victim reading 32,000 bytes a
// second, while an honest neighbour chats and moves and a bystander pair relays at full speed. Each
// attacker gets a share of the victim's link, bulk goes behind the rest, and once the victim's link
// has been measured no relay goes that would take it two seconds: the victim stays connected, sees
// at least 90% of the neighbour's chat lines and his last position, only part of the relays, and
// the neighbour's moves from then on within a second and a half (one such relay in the way, as
// before, makes it two); the bystanders' relays all arrive.
TEST(SlowPlayers, RelaysAimedAtASlowPlayerLeaveRoomForChatAndMoves)
{
    FakeAccountService service;
    const std::vector<std::string> names {"a1", "a2", "a3", "victim", "neighbour", "dave", "gina"};
    auto server = startSquare(service, R"("maxRelayBytesPerSecond": 16777216, )", names);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto joined = joinAll(names);
    for (auto& each : joined)
        ASSERT_TRUE(each) << server->console().output();
    JoinedClient& victim = *joined[3];
    JoinedClient& neighbour = *joined[4];
    const std::optional<uint8_t> counter = pushAndLearnCounter(*neighbour.client, neighbour.netId, 100, 100);
    ASSERT_TRUE(counter);
    (void)receiveQuiet(*victim.client);
    victim.client->throttle(32000);

    std::map<uint32_t, Clock::time_point> moved;
    std::vector<double> moveDelays;
    // The first relay goes before the victim's link is measured; the moves sent after it arrived.
    std::optional<Clock::time_point> firstRelayAt;
    std::vector<double> laterMoveDelays;
    uint32_t lastMoveSeen = 0;
    size_t chats = 0;
    size_t relays = 0;
    SlowReader reader(*victim.client, [&](const Bytes& m, Clock::time_point at) {
        if (typeOf(m) == MoveMessage && m.size() >= 10 && u24At(m, 1) == neighbour.netId) {
            const uint32_t seq = (u24At(m, 7) - 100) * 400 + u24At(m, 4) - 100;
            lastMoveSeen = seq;
            if (const auto sent = moved.find(seq); sent != moved.end()) {
                moveDelays.push_back(std::chrono::duration<double, std::milli>(at - sent->second).count());
                if (firstRelayAt && sent->second > *firstRelayAt)
                    laterMoveDelays.push_back(moveDelays.back());
            }
        } else if (isPropertiesOf(m, neighbour.netId) && containsText(m, "line ")) {
            ++chats;
        } else if (typeOf(m) == RelayedDataMessage) {
            ++relays;
            if (!firstRelayAt)
                firstRelayAt = at;
        }
    });

    std::atomic<bool> stop = false;
    std::atomic<size_t> relaysSent = 0;
    std::vector<std::thread> attacks;
    for (size_t i = 0; i < 3; ++i)
        attacks.emplace_back([&, i] {
            const Bytes relay = relayTo(victim.netId, noise(65536, uint32_t(i + 1)));
            while (!stop) {
                joined[i]->client->sendMessages({relay});
                ++relaysSent;
                std::this_thread::sleep_for(milliseconds(25));
            }
        });
    JoinedClient& dave = *joined[5];
    JoinedClient& gina = *joined[6];
    size_t chatsSent = 0;
    uint32_t seq = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(8); Clock::now() < end; ++seq) {
        const auto [x, y] = movePlace(seq);
        reader.locked([&] { moved.emplace(seq, Clock::now()); });
        neighbour.client->sendMessages({moveReport(*counter, x, y)});
        if (seq % 5 == 0)
            neighbour.client->sendMessages({chatLine("line " + std::to_string(chatsSent++))});
        dave.client->sendMessages({relayTo(gina.netId, u24(seq))});
        std::this_thread::sleep_for(milliseconds(100));
    }
    stop = true;
    for (std::thread& attack : attacks)
        attack.join();
    size_t bystanderRelays = 0;
    for (const Bytes& m : receiveQuiet(*gina.client, milliseconds(1000)))
        bystanderRelays += typeOf(m) == RelayedDataMessage && u24At(m, 1) == dave.netId;
    EXPECT_EQ(bystanderRelays, size_t(seq));
    const uint32_t lastMove = seq - 1;
    keepAlive(*victim.client);
    EXPECT_TRUE(reader.waitUntil([&] { return lastMoveSeen == lastMove; }, milliseconds(30000)))
        << lastMoveSeen << " of " << lastMove;
    reader.stop();
    for (const Bytes& m : receiveQuiet(*victim.client, milliseconds(1000)))
        chats += isPropertiesOf(m, neighbour.netId) && containsText(m, "line ");
    reportDelays("a neighbour's moves seen on a 256 kbit/s link under relays", moveDelays);
    reportDelays("those sent after the first relay arrived", laterMoveDelays);
    std::printf("[ slow     ] %zu of %zu chat lines and %zu of %zu relays reached the victim\n", chats,
        chatsSent, relays, size_t(relaysSent));
    EXPECT_GE(double(chats), 0.9 * double(chatsSent));
    ASSERT_TRUE(firstRelayAt);
    ASSERT_GE(laterMoveDelays.size(), size_t(seq) / 4);
    EXPECT_LT(std::ranges::max(laterMoveDelays), 1500.0);
    EXPECT_LT(relays, relaysSent / 2);
    EXPECT_FALSE(victim.client->waitClosed(milliseconds(100)));
    EXPECT_EQ(countOf(drained(server->console()), "Too much unsent data"), 0u);
}

// One player's events make an object pass their 8 KB values on to a player reading 32,000 bytes a
// second, as triggers, forty times a second, while another player relays 2,000 bytes to him
// twice a second. The triggers are the first player's to pass on: they get his share of the slow
// player's link, not all the room that waits for it, and at least 90% of the other's relays arrive.
TEST(SlowPlayers, TriggersFromOnePlayerLeaveRoomForAnothersRelays)
{
    FakeAccountService service;
    const std::string echo = R"(NPC001
SERVERCODE
function onTriggerListen(player) { global listener = player; println("listening"); }
function onTrigger(value, player) { this.triggerPlayer(listener, "onEcho", value); }
SERVERCODEEND
)";
    auto server = startSquareWithObject(service, {"flooder", "relayer", "slow"}, echo);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto flooder = joinGame("flooder", "flooder");
    ASSERT_TRUE(flooder) << server->console().output();
    const std::vector<Bytes> flooderSaw = receivedSinceLogin(*flooder);
    const long thingAt = findMessage(flooderSaw, CreateMessage, "thing");
    ASSERT_GE(thingAt, 0);
    const uint32_t thing = u24At(flooderSaw[size_t(thingAt)], 2);
    auto joined = joinAll({"relayer", "slow"});
    for (auto& each : joined)
        ASSERT_TRUE(each) << server->console().output();
    JoinedClient& relayer = *joined[0];
    JoinedClient& slow = *joined[1];
    slow.client->sendMessages({objectEvent(thing, "onTriggerListen")});
    ASSERT_TRUE(server->console().waitForOutput("listening"));
    (void)receiveQuiet(*slow.client);
    slow.client->throttle(32000);

    size_t triggers = 0;
    size_t relays = 0;
    size_t flooderRelays = 0;
    SlowReader reader(*slow.client, [&](const Bytes& m, Clock::time_point) {
        triggers += typeOf(m) == TriggerMessage && m.size() > 8000;
        relays += typeOf(m) == RelayedDataMessage && u24At(m, 1) == relayer.netId;
        flooderRelays += typeOf(m) == RelayedDataMessage && u24At(m, 1) == flooder->netId;
    });
    // The slow player's link is measured first, by a relay that fills it for a while.
    flooder->client->sendMessages({relayTo(slow.netId, noise(40000, 1))});
    ASSERT_TRUE(reader.waitUntil([&] { return flooderRelays == 1; }, milliseconds(30000)));

    std::atomic<bool> stop = false;
    std::atomic<size_t> triggersSent = 0;
    std::thread flood([&] {
        const Bytes event = objectEvent(thing, "onTrigger", noise(8000, 7));
        while (!stop) {
            flooder->client->sendMessages({event});
            ++triggersSent;
            std::this_thread::sleep_for(milliseconds(25));
        }
    });
    size_t relaysSent = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(8); Clock::now() < end; ++relaysSent) {
        relayer.client->sendMessages({relayTo(slow.netId, noise(2000, uint32_t(relaysSent)))});
        std::this_thread::sleep_for(milliseconds(500));
    }
    stop = true;
    flood.join();
    keepAlive(*slow.client);
    EXPECT_TRUE(
        reader.waitUntil([&] { return double(relays) >= 0.9 * double(relaysSent); }, milliseconds(30000)));
    reader.stop();
    std::printf("[ slow     ] %zu of %zu relays and %zu of %zu triggers reached the slow player\n", relays,
        relaysSent, triggers, size_t(triggersSent));
    EXPECT_LT(triggers, triggersSent / 2);
    EXPECT_FALSE(slow.client->waitClosed(milliseconds(100)));
}

// Forty players move ten times a second in the level of a watcher reading 4,000 bytes a second,
// less than their moves take. The watcher stays connected; behind, it gets each mover's latest
// position rather than every move, so once they stop it learns every last position after little
// more than what its link held.
TEST(SlowPlayers, ACrowdsMovesWaitCoalescedForASlowWatcher)
{
    FakeAccountService service;
    std::vector<std::optional<JoinedClient>> joined;
    std::vector<uint8_t> counters;
    auto server = startCrowd(service, {"watcher"}, 40, joined, counters);
    if (HasFailure())
        return;
    JoinedClient& watcher = *joined[0];
    (void)receiveQuiet(*watcher.client);
    watcher.client->throttle(4000);

    std::map<uint32_t, uint32_t> lastSeen; // mover id to its move
    std::map<uint32_t, std::map<uint32_t, Clock::time_point>> moved;
    std::vector<double> moveDelays;
    bool stopped = false;
    size_t bytesAfterStop = 0;
    SlowReader reader(*watcher.client, [&](const Bytes& m, Clock::time_point at) {
        bytesAfterStop += stopped ? m.size() + 3 : 0;
        if (typeOf(m) != MoveMessage || m.size() < 10)
            return;
        const uint32_t seq = (u24At(m, 7) - 100) * 400 + u24At(m, 4) - 100;
        lastSeen[u24At(m, 1)] = seq;
        if (const auto sent = moved[u24At(m, 1)].find(seq); sent != moved[u24At(m, 1)].end())
            moveDelays.push_back(std::chrono::duration<double, std::milli>(at - sent->second).count());
    });
    std::map<uint32_t, uint32_t> lastSent;
    uint32_t seq = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(12); Clock::now() < end; ++seq) {
        const auto [x, y] = movePlace(seq);
        for (size_t i = 1; i < joined.size(); ++i) {
            reader.locked([&] { moved[joined[i]->netId].emplace(seq, Clock::now()); });
            joined[i]->client->sendMessages({moveReport(counters[i - 1], x, y)});
            lastSent[joined[i]->netId] = seq;
        }
        if (seq % 50 == 0)
            keepAlive(*watcher.client);
        std::this_thread::sleep_for(milliseconds(100));
    }
    reader.locked([&] { stopped = true; });
    EXPECT_TRUE(reader.waitUntil([&] { return lastSeen == lastSent; }, milliseconds(60000)));
    reader.stop();
    reportDelays("moves of 40 players seen on a 32 kbit/s link", moveDelays);
    std::printf("[ slow     ] %zu bytes reached the watcher after the moves stopped\n", bytesAfterStop);
    // Every move queued, some 50 KB would still have been on the way; coalesced, what its link
    // and the server hold for it (a quarter of a 16 KiB mark, the buffers of a small window).
    EXPECT_LT(bytesAfterStop, 32768u);
    EXPECT_FALSE(watcher.client->waitClosed(milliseconds(100)));
}

// A player on a fast link whose client reads in bursts, taking nothing for a second and then
// everything at once, amid a crowd's moves and a neighbour's relays every 50 ms. It keeps up: taken
// for a link that takes nothing, it would have the neighbour's relays dropped. Nearly every relay
// arrives, and so does every mover's last position.
TEST(SlowPlayers, AClientThatReadsInBurstsKeepsUp)
{
    FakeAccountService service;
    std::vector<std::optional<JoinedClient>> joined;
    std::vector<uint8_t> counters;
    auto server = startCrowd(service, {"reader", "relayer"}, 24, joined, counters);
    if (HasFailure())
        return;
    JoinedClient& reader = *joined[0];
    JoinedClient& relayer = *joined[1];
    (void)receiveQuiet(*reader.client);
    reader.client->throttle(100000000); // not slower, but through a small receive buffer

    std::atomic<bool> stop = false;
    std::atomic<uint32_t> relaysSent = 0;
    std::thread crowd([&] {
        for (uint32_t seq = 0; !stop; ++seq) {
            for (size_t i = 2; i < joined.size(); ++i) {
                const auto [x, y] = movePlace(seq + uint32_t(i) * 37);
                joined[i]->client->sendMessages({moveReport(counters[i - 2], x, y)});
            }
            relayer.client->sendMessages({relayTo(reader.netId, u24(seq))});
            relaysSent = seq + 1;
            if (seq % 100 == 0)
                keepAlive(*relayer.client);
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    std::set<uint32_t> relaysSeen;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> lastPlace; // mover id to where it was seen
    auto take = [&](const Bytes& m) {
        if (typeOf(m) == RelayedDataMessage && m.size() >= 10 && u24At(m, 1) == relayer.netId)
            relaysSeen.insert(u24At(m, 7));
        else if (typeOf(m) == MoveMessage && m.size() >= 10)
            lastPlace[u24At(m, 1)] = {u24At(m, 4), u24At(m, 7)};
    };
    // Bursts: a second without reading, then everything there is.
    for (const auto end = Clock::now() + std::chrono::seconds(8); Clock::now() < end;) {
        std::this_thread::sleep_for(milliseconds(1000));
        while (auto m = reader.client->receive(milliseconds(5)))
            take(*m);
        keepAlive(*reader.client);
    }
    stop = true;
    crowd.join();
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> lastPlaceSent;
    const uint32_t rounds = relaysSent;
    for (size_t i = 2; i < joined.size(); ++i)
        lastPlaceSent[joined[i]->netId] = movePlace(rounds - 1 + uint32_t(i) * 37);
    // Relays keep their order: once the last has come, every other that will come has.
    for (const auto end = Clock::now() + std::chrono::seconds(10);
         Clock::now() < end && (!relaysSeen.contains(rounds - 1) || lastPlace != lastPlaceSent);)
        if (auto m = reader.client->receive(milliseconds(100)))
            take(*m);
    std::printf(
        "[ bursts   ] %zu of %u relays reached a client reading in bursts\n", relaysSeen.size(), rounds);
    EXPECT_GE(relaysSeen.size(), size_t(rounds) * 9 / 10);
    EXPECT_EQ(lastPlace, lastPlaceSent);
}
