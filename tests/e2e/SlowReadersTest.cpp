// Relays to players that read slowly or not at all, and a client whose messages cost the main thread
// much, run as the attacks themselves, scaled down to seconds: the victims stay connected and get
// the game's own messages, their view of the others is right once they read again, the server
// holds a bounded backlog, and a bystander pair's relays go through. The bystanders' relay times
// are reported, never asserted.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace {

constexpr uint8_t PropX = 1;
constexpr uint8_t PropChat = 37;
constexpr uint8_t PlayerAdded = 39;
constexpr uint8_t ServerTable = 37;

// One player relaying a numbered message 18 to another every 50 ms, the other reading at once:
// the time each took, for the report.
class BystanderPair {
public:
    BystanderPair(JoinedClient& sender, JoinedClient& listener)
        : sender_(sender)
        , listener_(listener)
    {
    }
    ~BystanderPair() { stop(); }

    void start()
    {
        thread_ = std::thread([this] {
            for (uint32_t seq = 0; !stopped_; ++seq) {
                sent_[seq] = Clock::now();
                sender_.client->sendMessages({relayTo(listener_.netId, u24(seq))});
                const auto next = Clock::now() + milliseconds(50);
                while (Clock::now() < next)
                    if (auto m = listener_.client->receive(milliseconds(10)))
                        take(*m);
            }
        });
    }

    void stop()
    {
        stopped_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // Relays sent and relays that arrived, once all have arrived (or a minute has passed: a hang);
    // prints the median and 99th percentile of their times.
    std::pair<size_t, size_t> report(const char* attack)
    {
        stop();
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (arrived_.size() < sent_.size() && Clock::now() < end)
            if (auto m = listener_.client->receive(milliseconds(100)))
                take(*m);
        std::vector<double> times;
        for (const auto& [seq, at] : arrived_)
            times.push_back(std::chrono::duration<double, std::milli>(at - sent_[seq]).count());
        std::sort(times.begin(), times.end());
        if (!times.empty())
            std::printf("[ relay    ] %s: bystander relay p50 %.1f ms, p99 %.1f ms (%zu of %zu)\n", attack,
                times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)],
                times.size(), sent_.size());
        return {sent_.size(), arrived_.size()};
    }

private:
    void take(const Bytes& m)
    {
        if (typeOf(m) == RelayedDataMessage && m.size() == 10 && u24At(m, 1) == sender_.netId)
            arrived_.emplace(u24At(m, 7), Clock::now());
    }

    JoinedClient& sender_;
    JoinedClient& listener_;
    std::map<uint32_t, Clock::time_point> sent_;
    std::map<uint32_t, Clock::time_point> arrived_;
    std::atomic<bool> stopped_ = false;
    std::thread thread_;
};

// Reads everything the client is sent until it has been quiet for a second.
std::vector<Bytes> drain(JoinedClient& joined) { return receiveQuiet(*joined.client, milliseconds(1000)); }

bool stillConnected(JoinedClient& joined) { return !joined.client->waitClosed(milliseconds(100)); }

// A handler of message 202 that costs the main thread about 2,000 script steps and counts the
// sender's messages, and one of 203 that prints the count.
const std::string CostlyHandler = R"(
registerServerPackage(202, function(type, player)
{
    var s = 0;
    for (var i = 0; i < 2000; i++)
        s += i;
    if (player.costly === null)
        player.costly = 1;
    else
        player.costly += 1;
});
registerServerPackage(203, function(type, player) { println("handled " $ player.costly); });
)";

// Once-a-minute notices over a span: at least one, and at most one for each minute begun.
void expectOncePerMinute(const std::string& output, const std::string& notice, Clock::time_point since)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - since).count();
    const size_t count = countOf(output, notice);
    EXPECT_GE(count, 1u) << notice << "\n" << output;
    EXPECT_LE(count, size_t(minutes) + 1) << notice << "\n" << output;
}

} // namespace

// Two attackers relay 60,000 bytes that do not compress to a victim that reads nothing for seconds,
// as fast as the server takes them. Meanwhile another player moves (its x travels by message 7),
// pings the server and a further player joins. The victim stays connected; once it reads, it has
// the join and the ping, the mover's last x, and a small part of the relays (the rest was dropped).
TEST(SlowReaders, AReceiverThatIsBehindStaysConnectedAndCatchesUpOnState)
{
    FakeAccountService service;
    std::optional<SmallQuarantine> quarantine(std::in_place, ":quarantine_size_mb=4");
    // The relay budget is raised so that two attackers put the victim behind within seconds.
    auto server = startSquare(service, R"("maxRelayBytesPerSecond": 16777216, )",
        {"alice", "frank", "bob", "carol", "dave", "erin", "gina"});
    quarantine.reset();
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto alice = joinGame("alice", "Alice");
    auto frank = joinGame("frank", "Frank");
    auto bob = joinGame("bob", "Bob");
    auto carol = joinGame("carol", "Carol");
    auto dave = joinGame("dave", "Dave");
    auto gina = joinGame("gina", "Gina");
    ASSERT_TRUE(alice && frank && bob && carol && dave && gina) << server->console().output();
    for (auto* joined : {&*alice, &*frank, &*bob, &*carol, &*dave, &*gina})
        (void)receiveQuiet(*joined->client);
    const std::optional<uint8_t> counter = pushAndLearnCounter(*carol->client, carol->netId, 100, 100);
    ASSERT_TRUE(counter);
    (void)receiveQuiet(*carol->client);
    const long rssBefore = residentKib(server->console().pid());

    BystanderPair bystanders(*dave, *gina);
    bystanders.start();
    std::atomic<bool> stop = false;
    std::atomic<size_t> relaysSent = 0;
    std::vector<std::thread> attacks;
    for (auto* attacker : {&*alice, &*frank})
        attacks.emplace_back([&, attacker] {
            const Bytes relay = relayTo(bob->netId, noise(60000, attacker->netId));
            while (!stop) {
                attacker->client->sendMessages(std::vector<Bytes>(8, relay));
                relaysSent += 8;
            }
        });
    long rssPeak = rssBefore;
    uint32_t lastX = 0;
    const auto attackEnd = Clock::now() + std::chrono::seconds(6);
    for (uint32_t i = 0; Clock::now() < attackEnd; ++i) {
        lastX = 200 + i;
        carol->client->sendMessages({cat({{ClientProperties, *counter, PropX}, u24(lastX)})});
        if (i == 40)
            carol->client->sendMessages({{200}}); // the sample's ping: message 37 to everyone
        rssPeak = std::max(rssPeak, residentKib(server->console().pid()));
        std::this_thread::sleep_for(milliseconds(50));
    }
    auto erin = joinGame("erin", "Erin"); // while the victim is still behind
    ASSERT_TRUE(erin);
    stop = true;
    for (std::thread& attack : attacks)
        attack.join();
    const auto [sent, arrived] = bystanders.report("relays to a slow reader");
    EXPECT_EQ(arrived, sent);

    keepAlive(*bob->client);
    std::vector<Bytes> got;
    size_t relays = 0;
    std::optional<uint32_t> seenX;
    auto take = [&](Bytes m) {
        relays += typeOf(m) == RelayedDataMessage;
        if (isPropertiesOf(m, carol->netId))
            for (size_t at = 4; at + 4 <= m.size() && m[at] == PropX; at += 4)
                seenX = u24At(m, at + 1);
        got.push_back(std::move(m));
    };
    // What waited goes once the victim's link, measured at next to nothing while he read nothing,
    // has been probed again (a second or so): read until the last x has come, then what is left.
    for (const auto end = Clock::now() + std::chrono::seconds(20); seenX != lastX && Clock::now() < end;)
        if (auto m = bob->client->receive(milliseconds(100)))
            take(std::move(*m));
    for (Bytes& m : drain(*bob))
        take(std::move(m));
    std::printf("[ relay    ] %zu of %zu relays reached the victim; server RSS %ld -> %ld KiB at most\n",
        relays, size_t(relaysSent), rssBefore, rssPeak);
    EXPECT_TRUE(stillConnected(*bob));
    EXPECT_LT(relays, relaysSent / 2);
    EXPECT_EQ(seenX, lastX);
    EXPECT_GE(findMessage(got, PlayerAdded, "Erin"), 0);
    EXPECT_GE(findMessage(got, ServerTable, "pings"), 0);
    // The victim was held to about a mebibyte behind, not to what the attack sent (over 25 MB).
    EXPECT_LT(rssPeak - rssBefore, 32 * 1024);
    const std::string& output = drained(server->console());
    EXPECT_EQ(countOf(output, "Too much unsent data"), 0u) << output;
    for (auto* joined : {&*alice, &*frank, &*carol, &*dave, &*gina})
        EXPECT_TRUE(stillConnected(*joined));
}

// One attacker's chat of 60,000 bytes many times a tick to a level of players that read nothing:
// its bytes passed on are held to "maxRelayBytesPerSecond" (one console line a minute says so),
// the receivers stay connected and a bystander pair's relays go through. The server may handle the
// chats long after they were sent: the attacker's ping after them marks when it had.
TEST(SlowReaders, FanOutIsHeldToTheSendersBudget)
{
    FakeAccountService service;
    auto server = startSquare(service, {}, {"alice", "bob", "carol", "dave", "erin", "gina"});
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto alice = joinGame("alice", "Alice");
    auto bob = joinGame("bob", "Bob");
    auto carol = joinGame("carol", "Carol");
    auto erin = joinGame("erin", "Erin");
    auto dave = joinGame("dave", "Dave");
    auto gina = joinGame("gina", "Gina");
    ASSERT_TRUE(alice && bob && carol && dave && erin && gina) << server->console().output();
    for (auto* joined : {&*alice, &*bob, &*carol, &*dave, &*erin, &*gina})
        (void)receiveQuiet(*joined->client);

    BystanderPair bystanders(*dave, *gina);
    bystanders.start();
    const Bytes chat = cat({{PropChat}, {0x60, 0xEA}, Bytes(60000, 'c')}); // 60,000 bytes
    const auto start = Clock::now();
    for (const auto end = start + std::chrono::seconds(4); Clock::now() < end;) {
        alice->client->sendMessages({cat({{ClientProperties, 0}, chat})}, true);
        std::this_thread::sleep_for(milliseconds(5));
    }
    alice->client->sendMessages({{200}}); // the sample's ping: the shared table to everyone
    const auto pinged
        = [](const Bytes& m) { return typeOf(m) == ServerTable && containsBytes(m, bytesOf("pings")); };
    bool handled = false;
    for (const auto bound = Clock::now() + std::chrono::seconds(60); !handled && Clock::now() < bound;) {
        for (auto* receiver : {&*bob, &*carol, &*erin})
            keepAlive(*receiver->client); // silent for long, they would be dropped
        handled = waitFor(*alice->client, pinged, milliseconds(1000)).has_value();
    }
    ASSERT_TRUE(handled);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto [sent, arrived] = bystanders.report("chat fan-out");
    EXPECT_EQ(arrived, sent);

    size_t chats = 0;
    for (auto* receiver : {&*bob, &*carol, &*erin}) {
        keepAlive(*receiver->client);
        for (const Bytes& m : drain(*receiver))
            chats += isPropertiesOf(m, alice->netId) && containsBytes(m, chat);
        EXPECT_TRUE(stillConnected(*receiver));
    }
    // A second's budget at the start, then the rate: each chat to a receiver is some 60 KB.
    EXPECT_LE(double(chats), (seconds + 1.5) * 1048576 / 60000) << seconds;
    EXPECT_GT(chats, 0u);
    const std::string& output = drained(server->console());
    expectOncePerMinute(output, "more than maxRelayBytesPerSecond", start);
    EXPECT_EQ(countOf(output, "Too much unsent data"), 0u);
    EXPECT_TRUE(stillConnected(*alice));
}

// A victim that reads nothing while the game's own messages to it stay in the server's memory (a
// script copies a 60,000-byte value that does not compress into the victim's client table, which
// goes to the victim and the players around): past "maxTotalUnsentBytes" the client with the
// largest backlog is closed, with one console line, and nobody else.
TEST(SlowReaders, TheLargestBacklogIsClosedPastTheTotalCap)
{
    FakeAccountService service;
    auto server = startSquare(service,
        R"("maxRelayBacklogBytes": 16777216, "maxRelayBytesPerSecond": 16777216, "maxTotalUnsentBytes": 4194304, )",
        {"alice", "bob", "carol"}, R"(
registerServerPackage(202, function(type, player)
{
    var victim = findPlayerByName("bob");
    if (victim !== null)
        victim.client.big = player.chat $ time();
});
)");
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto alice = joinGame("alice", "Alice");
    auto bob = joinGame("bob", "Bob");
    auto carol = joinGame("carol", "Carol");
    ASSERT_TRUE(alice && bob && carol) << server->console().output();
    (void)receiveQuiet(*carol->client);
    const Bytes value = noise(60000, 3);
    alice->client->sendMessages({cat({{ClientProperties, 0, PropChat}, {0x60, 0xEA}, value})});

    // Alice and carol read what they get; bob reads nothing.
    std::atomic<bool> closed = false;
    std::vector<std::thread> readers;
    for (auto* reader : {&*alice, &*carol})
        readers.emplace_back([&closed, reader] {
            while (!closed)
                (void)reader->client->receive(milliseconds(50));
        });
    // More than the sockets' buffers and the cap together; the sends stop once the victim is gone.
    for (int frame = 0;
         frame < 60 && !server->console().waitForOutput("all clients together", milliseconds(1)); ++frame)
        alice->client->sendMessages(std::vector<Bytes>(8, message(202)));
    EXPECT_TRUE(server->console().waitForOutput("all clients together", milliseconds(10000)));
    EXPECT_TRUE(bob->client->waitClosed(milliseconds(10000)));
    closed = true;
    for (std::thread& reader : readers)
        reader.join();
    carol->client->sendMessages({relayTo(alice->netId, {1, 2, 3})});
    EXPECT_TRUE(waitFor(
        *alice->client, [](const Bytes& m) { return typeOf(m) == RelayedDataMessage && m.size() == 10; }));
    const std::string& output = drained(server->console());
    EXPECT_EQ(countOf(output,
                  "Too much unsent data for all clients together: closed player " + std::to_string(bob->netId)
                      + " with"),
        1u)
        << output;
    EXPECT_TRUE(stillConnected(*alice));
    EXPECT_TRUE(stillConnected(*carol));
}

// Attackers whose messages each cost the main thread about a millisecond, 128 of them a tick:
// each attacker's messages get about "maxClientMillisPerTick" a tick and the rest wait, all handled
// in the end, in order; the over-budget line appears once per attacker; a bystander pair's relays
// go through, and the sample's bomb handler, flooded, drops one bomb per player a second.
TEST(ClientTimeBudget, CostlyMessagesWaitForTheNextTick)
{
    FakeAccountService service;
    const std::string script = CostlyHandler + [] {
        std::ifstream sample(SampleWorld / "serverscript.sgs");
        return std::string(std::istreambuf_iterator<char>(sample), {});
    }();
    auto server = startSquare(service, {}, {"alice", "frank", "bob", "carol"}, script);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto alice = joinGame("alice", "Alice");
    auto frank = joinGame("frank", "Frank");
    auto bob = joinGame("bob", "Bob");
    auto carol = joinGame("carol", "Carol");
    ASSERT_TRUE(alice && frank && bob && carol) << server->console().output();
    for (auto* joined : {&*alice, &*frank, &*bob, &*carol})
        (void)receiveQuiet(*joined->client);

    BystanderPair bystanders(*bob, *carol);
    bystanders.start();
    constexpr int Frames = 10;
    std::vector<std::thread> attacks;
    for (auto* attacker : {&*alice, &*frank})
        attacks.emplace_back([attacker] {
            for (int i = 0; i < Frames; ++i) {
                attacker->client->sendMessages(std::vector<Bytes>(128, message(202)));
                attacker->client->sendMessages(std::vector<Bytes>(128, message(201)));
            }
            attacker->client->sendMessages({message(203)});
        });
    const auto start = Clock::now();
    for (std::thread& attack : attacks)
        attack.join();
    // Every message is handled in the end, in order: 203 after all the 202s of its sender.
    const std::string handled = "handled " + std::to_string(128 * Frames) + "\n";
    for (const auto end = Clock::now() + std::chrono::seconds(90);
         countOf(drained(server->console()), handled) < 2 && Clock::now() < end;)
        std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(countOf(server->console().output(), handled), 2u) << server->console().output();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto [sent, arrived] = bystanders.report("costly messages");
    EXPECT_EQ(arrived, sent);

    size_t blasts = 0;
    for (const Bytes& m : drain(*bob))
        blasts += typeOf(m) == ExplosionMessage;
    EXPECT_LE(double(blasts), 2 * (seconds + 1)) << seconds;
    EXPECT_GE(blasts, 2u);
    const std::string& output = drained(server->console());
    for (auto* attacker : {&*alice, &*frank})
        expectOncePerMinute(output,
            "Player " + std::to_string(attacker->netId) + " took more than maxClientMillisPerTick", start);
    EXPECT_EQ(countOf(output, "Player " + std::to_string(bob->netId) + " took more"), 0u);
    for (auto* joined : {&*alice, &*frank, &*bob, &*carol})
        EXPECT_TRUE(stillConnected(*joined));
}

// 24 attackers, each allowed 8 ms a tick, flood a handler of 2,000 script steps a message: without
// a bound on their sum they would stretch the tick to about 200 ms. Together their messages take
// at most "maxTotalClientMillisPerTick" of a tick, in turns, so a player's 50 ms timer keeps at
// least half the rate it has without the flood, a bystander pair's relays all go
// through, every flooded message is handled in the end, and the line about all clients' time
// appears once.
TEST(ClientTimeBudget, ManyCostlyClientsLeaveTheTickItsTime)
{
    FakeAccountService service;
    const std::string script = CostlyHandler
        + R"(registerServerPackage(204, function(type, player) { println("timer runs " $ player.runs); });
registerServerPackage(205, function(type, player)
{
    player.runs = 0;
    player.setTimer(0.05, "tick");
});
registerGameEvent(GAME_EVENT_PLAYER_TIMER, function(player, name)
{
    player.runs += 1;
    player.setTimer(0.05, "tick");
});
)";
    constexpr int Attackers = 24;
    std::vector<std::string> accounts {"bob", "carol"};
    for (int i = 0; i < Attackers; ++i)
        accounts.push_back("attacker" + std::to_string(i));
    auto server = startSquare(service, R"("maxClientMillisPerTick": 8, )", accounts, script);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto bob = joinGame("bob", "Bob");
    auto carol = joinGame("carol", "Carol");
    ASSERT_TRUE(bob && carol) << server->console().output();
    std::vector<JoinedClient> attackers;
    for (int i = 0; i < Attackers; ++i) {
        auto joined = joinGame(accounts[size_t(i) + 2], "A", hostAddress(i).c_str());
        ASSERT_TRUE(joined) << server->console().output();
        attackers.push_back(std::move(*joined));
    }
    for (auto* joined : {&*bob, &*carol})
        (void)receiveQuiet(*joined->client);

    // The timer's runs so far, and when the test saw them.
    ChildProcess& console = server->console();
    const auto timerRuns = [&] {
        const size_t from = drained(console).size();
        carol->client->sendMessages({message(204)});
        EXPECT_TRUE(console.waitForLine("timer runs "));
        const std::string& output = console.output();
        const size_t at = output.find("timer runs ", from);
        return std::make_pair(std::stol(output.substr(at + 11)), Clock::now());
    };
    const auto rate = [](std::pair<long, Clock::time_point> from, std::pair<long, Clock::time_point> to) {
        return double(to.first - from.first) / std::chrono::duration<double>(to.second - from.second).count();
    };
    carol->client->sendMessages({message(205)});
    (void)timerRuns();
    const auto quietStart = timerRuns();
    std::this_thread::sleep_for(milliseconds(2000));
    const double quietRate = rate(quietStart, timerRuns());
    ASSERT_GT(quietRate, 5.0) << console.output();

    BystanderPair bystanders(*bob, *carol);
    bystanders.start();
    // About 6 s of work for the clients' time of the ticks; the timer is watched for 3 s of it.
    constexpr int Frames = 4;
    std::vector<std::thread> attacks;
    for (JoinedClient& attacker : attackers)
        attacks.emplace_back([&attacker] {
            for (int i = 0; i < Frames; ++i)
                attacker.client->sendMessages(std::vector<Bytes>(128, message(202)));
            attacker.client->sendMessages({message(203)});
        });
    EXPECT_TRUE(console.waitForOutput("took more than maxTotalClientMillisPerTick", milliseconds(30000)));
    const auto floodStart = timerRuns();
    std::this_thread::sleep_for(milliseconds(3000));
    const double floodRate = rate(floodStart, timerRuns());
    for (std::thread& attack : attacks)
        attack.join();
    const auto [sent, arrived] = bystanders.report("24 clients flooding a costly handler");
    EXPECT_EQ(arrived, sent);
    // Every flooded message is handled in the end.
    const std::string handled = "handled " + std::to_string(128 * Frames) + "\n";
    size_t done = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(120);
         (done = countOf(drained(console), handled)) < size_t(Attackers) && Clock::now() < end;)
        std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(done, size_t(Attackers)) << console.output();
    std::printf(
        "[ timer    ] 50 ms timer: %.1f runs a second quiet, %.1f under the flood\n", quietRate, floodRate);
    EXPECT_GE(floodRate, quietRate / 2);
    EXPECT_EQ(countOf(console.output(), "took more than maxTotalClientMillisPerTick"), 1u);
    for (auto* joined : {&*bob, &*carol})
        EXPECT_TRUE(stillConnected(*joined));
}
