// What one joined client can try against the other players, run as the attack itself, scaled down to
// seconds: the victims stay connected and served, and the console stays small.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/EndToEnd.h"

namespace {

constexpr uint8_t PropChat = 37;

// The server with the stand-in account service, a relay cap of 40,000 bytes, the settings given
// (JSON members, each with a comma after it) and the accounts alice, bob and carol in the square
// (where the greeter stands).
std::unique_ptr<ServerProcess> startSquare(
    const FakeAccountService& service, const std::string& settings = {})
{
    return ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        writeConfig(
            dir, settings + R"("maxRelayBytes": 40000, "accountServiceUrl": ")" + service.baseUrl() + "\"");
        for (const char* name : {"alice", "bob", "carol"})
            writeAccount(dir, name, "square.nw", 100, 100);
    });
}

class JoinedAttacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startSquare(service, settings());
        ASSERT_TRUE(server->isReady()) << server->console().output();
        attacker = joinGame("alice", "Alice");
        victim = joinGame("bob", "Bob");
        bystander = joinGame("carol", "Carol");
        ASSERT_TRUE(attacker && victim && bystander) << server->console().output();
        attackerSaw = attacker->joinMessages;
        for (auto* joined : {&*attacker, &*victim, &*bystander})
            for (Bytes& m : receiveQuiet(*joined->client))
                if (joined == &*attacker)
                    attackerSaw.push_back(std::move(m));
    }

    // Every message the client receives until it has been quiet for the time given.
    static std::vector<Bytes> readAll(JoinedClient& joined, milliseconds quiet = milliseconds(1000))
    {
        return receiveQuiet(*joined.client, quiet);
    }

    virtual std::string settings() const { return {}; }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> attacker, victim, bystander;
    std::vector<Bytes> attackerSaw; // up to the end of its join
};

// A UDP socket on loopback with its port; closed with the object.
struct UdpSocket {
    UdpSocket()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        timeval wait {0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~UdpSocket() { close(fd); }
    void sendToServer(uint32_t netId, uint32_t key, const Bytes& body) const
    {
        const Bytes datagram = cat({u24(netId), u24(key), body});
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(UdpPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Whether a probe reply (22) arrives within the receive time-out.
    bool receivedReply() const
    {
        uint8_t reply[64];
        const ssize_t n = recv(fd, reply, sizeof reply, 0);
        return n == 1 && reply[0] == 22;
    }
    int fd = -1;
    uint16_t port = 0;
};

bool udpBound(ServerProcess& server)
{
    return server.console().output().find("Unable to bind UDP") == std::string::npos;
}

} // namespace

// Relayed data and repeated properties meant to overflow the victim's output, and oversized
// trigger arguments that the sample greeter would copy into `server` for everyone: dropped or
// forwarded once, with one console line for the sender; nobody is closed.
TEST_F(JoinedAttacks, OversizedRelaysAndRepeatedPropertiesCloseNobody)
{
    // 100 relays of 100,000 zero bytes (10 MB, small once compressed), ten to a frame.
    const Bytes zeros(100000, 0);
    for (int frame = 0; frame < 10; ++frame)
        attacker->client->sendMessages(std::vector<Bytes>(10, relayTo(victim->netId, zeros)), true);
    // 10 property messages, each with a 30,000-byte chat 30 times over (9 MB if each went on).
    Bytes properties {ClientProperties, 0};
    const Bytes chat = cat({{PropChat}, {0x30, 0x75}, Bytes(30000, 'c')});
    for (int i = 0; i < 30; ++i)
        properties.insert(properties.end(), chat.begin(), chat.end());
    for (int i = 0; i < 10; ++i)
        attacker->client->sendMessages({properties}, true);
    // Ten triggers of the greeter, each with a 50,000-byte argument.
    const long greeterAt = findMessage(attackerSaw, 16, "greeter");
    ASSERT_GE(greeterAt, 0);
    const uint32_t greeter = u24At(attackerSaw[size_t(greeterAt)], 2);
    auto trigger = [greeter](const Bytes& argument) {
        return cat({{11, 0}, u24(greeter), {9}, bytesOf("onTrigger"), {1}, u24(uint32_t(argument.size())),
            argument});
    };
    attacker->client->sendMessages(std::vector<Bytes>(10, trigger(Bytes(50000, 'a'))), true);
    // What fits still goes: a 30,000-byte relay and a small trigger.
    const Bytes fits(30000, 'f');
    attacker->client->sendMessages({relayTo(victim->netId, fits), trigger({1, 2, 3})}, true);

    std::vector<Bytes> got;
    for (const auto deadline = Clock::now() + std::chrono::seconds(40);
         Clock::now() < deadline && ofType(got, RelayedDataMessage).empty();)
        for (Bytes& m : readAll(*victim))
            got.push_back(std::move(m));
    EXPECT_EQ(ofType(got, RelayedDataMessage),
        (std::vector<Bytes> {cat({{RelayedDataMessage}, u24(attacker->netId), u24(30000), fits})}));
    size_t chats = 0;
    size_t chatMessages = 0;
    for (const Bytes& m : ofType(got, Properties))
        if (u24At(m, 1) == attacker->netId && containsBytes(m, chat)) {
            ++chatMessages;
            for (size_t at = 0;
                 (at = size_t(
                      std::search(m.begin() + long(at), m.end(), chat.begin(), chat.end()) - m.begin()))
                 < m.size();
                 at += chat.size())
                ++chats;
        }
    EXPECT_EQ(chats, chatMessages); // one chat per message
    EXPECT_GE(chatMessages, 1u);

    EXPECT_TRUE(server->console().waitForOutput("greeter: triggered")) << server->console().output();
    const std::string& output = drained(server->console());
    EXPECT_EQ(countOf(output, "greeter: triggered"), 1u);
    EXPECT_EQ(countOf(output, "Dropped a value of"), 1u) << output;
    EXPECT_EQ(countOf(output, "Too much unsent data"), 0u);
    for (auto* joined : {&*attacker, &*victim, &*bystander})
        EXPECT_FALSE(joined->client->waitClosed(milliseconds(100)));
    EXPECT_TRUE(joinGame("dave", "Dave")) << output;
}

namespace {

// Room for a burst of relays far beyond the defaults: 64 MiB behind before relays are dropped.
class JoinedAttacksWithRoomForBursts : public JoinedAttacks {
protected:
    std::string settings() const override
    {
        return R"("maxRelayBacklogBytes": 67108864, "maxRelayBytesPerSecond": 67108864, )"
               R"("maxUnsentBytes": 67108864, )";
    }
};

} // namespace

// 30 MB that does not compress relayed to a victim that reads none of it for seconds, then reads,
// with room for such a burst in bytes: a burst is no reason to close a client that reads. Bulk is
// held only up to about two seconds of what the victim has been seen to read, so most of the
// burst is dropped rather than queued; what was queued arrives.
TEST_F(JoinedAttacksWithRoomForBursts, ABurstForAClientThatReadsLaterClosesNothing)
{
    Bytes data(39000);
    uint32_t seed = 7;
    for (uint8_t& b : data)
        b = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    constexpr int Relays = 768; // more than the sockets' buffers on both sides hold
    std::atomic<bool> sent = false;
    // The sends wait while the server takes the attacker's input at its pace.
    std::thread attack([&] {
        for (int frame = 0; frame < Relays / 24; ++frame)
            attacker->client->sendMessages(std::vector<Bytes>(24, relayTo(victim->netId, data)));
        sent = true;
    });
    // The victim reads nothing until the whole burst is on its way and 3 s more, yet never for as
    // long as the server gives a client that takes nothing: a slow run starts reading earlier.
    const auto burstStart = Clock::now();
    for (auto readFrom = Clock::time_point::max();
         Clock::now() < readFrom && Clock::now() - burstStart < std::chrono::seconds(20);) {
        if (sent && readFrom == Clock::time_point::max())
            readFrom = Clock::now() + std::chrono::seconds(3);
        keepAlive(*victim->client);
        std::this_thread::sleep_for(milliseconds(200));
    }
    int relayed = 0;
    while (relayed < Relays) {
        keepAlive(*victim->client);
        const auto m = victim->client->receive(milliseconds(5000));
        if (!m)
            break;
        relayed += typeOf(*m) == RelayedDataMessage;
    }
    attack.join();
    EXPECT_GE(relayed, 1);
    EXPECT_LE(relayed, Relays);
    EXPECT_FALSE(victim->client->waitClosed(milliseconds(100)));
    const std::string& output = drained(server->console());
    EXPECT_EQ(countOf(output, "Too much unsent data"), 0u);
    EXPECT_EQ(countOf(output, "has not read what it was sent"), 0u);
}

// Frames of a few KB that inflate to 1 MB each, as fast as the socket takes them: the attacker's
// messages are decoded within a budget per tick, the others' relays go through while the flood is
// still being decoded, and a frame promising more than 1 MiB closes its sender alone.
TEST_F(JoinedAttacks, CompressedBulkIsDecodedWithinABudget)
{
    Bytes ping(1000000, 0);
    ping[0] = 200; // the sample's ping handler shows its sender a sign (message 42) for each
    constexpr size_t Pings = 60;
    // About 1 KB each on the wire: all of them fit in the sockets' buffers at once.
    const auto start = Clock::now();
    for (size_t i = 0; i < Pings; ++i)
        attacker->client->sendMessages({ping}, true);
    int relays = 0;
    size_t pinged = 0;
    auto countPing = [&pinged](const Bytes& m) { pinged += typeOf(m) == 42; };
    for (int i = 0; i < 40; ++i) {
        bystander->client->sendMessages({relayTo(victim->netId, u24(uint32_t(i)))});
        for (auto m = victim->client->receive(milliseconds(10000)); m;
             m = victim->client->receive(milliseconds(10000))) {
            if (typeOf(*m) == RelayedDataMessage && m->size() == 10 && u24At(*m, 7) == uint32_t(i)) {
                ++relays;
                break;
            }
        }
        keepAlive(*victim->client);
        std::this_thread::sleep_for(milliseconds(50));
    }
    // What was handled until now is told within a tick or two.
    for (const auto until = Clock::now() + milliseconds(300); Clock::now() < until;)
        if (auto m = attacker->client->receive(milliseconds(50)))
            countPing(*m);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(relays, 40);
    // Decoded at once, the whole flood would have been handled before the first relay.
    EXPECT_LT(pinged, Pings);
    // 64 KiB a tick of at least 25 ms is a 1 MB message every 16 ticks, about 2.5 a second.
    EXPECT_LE(double(pinged), 3.0 * seconds + 2) << seconds;

    auto bulky = joinGame("dave", "Dave");
    ASSERT_TRUE(bulky);
    bulky->client->sendRaw(cat({u24(5000), {1}, u24(9800000), Bytes(5000, 0)}));
    EXPECT_TRUE(bulky->client->waitClosed(milliseconds(5000)));
    EXPECT_FALSE(victim->client->waitClosed(milliseconds(100)));
    EXPECT_FALSE(bystander->client->waitClosed(milliseconds(100)));
}

// UDP ports 0 and beyond 65535 leave UDP off: unreliable messages go by TCP, nothing is queued for a
// port that cannot be reached, and no error line is printed.
TEST_F(JoinedAttacks, UdpPortsOutOfRangeLeaveUdpOff)
{
    if (!udpBound(*server))
        GTEST_SKIP() << "UDP port 1000 needs the right to bind low ports";
    for (const uint32_t port : {65536u, 0u}) {
        SCOPED_TRACE(port);
        victim->client->sendMessages({cat({{15}, u24(port)}), {16, 1}});
        const std::optional<uint8_t> counter
            = pushAndLearnCounter(*attacker->client, attacker->netId, 120, 100);
        ASSERT_TRUE(counter);
        (void)readAll(*victim, milliseconds(500));
        for (int i = 0; i < 40; ++i) {
            victim->client->sendMessages({{17}}); // probes whose replies would go nowhere
            attacker->client->sendMessages({moveReport(*counter, 100 + uint32_t(i), 100)});
            std::this_thread::sleep_for(milliseconds(25));
        }
        EXPECT_FALSE(ofType(readAll(*victim, milliseconds(500)), 6).empty()); // by TCP
    }
    EXPECT_EQ(countOf(drained(server->console()), "UDP ERROR"), 0u);
    EXPECT_FALSE(victim->client->waitClosed(milliseconds(100)));
}

// A search of a player's UDP key from another port of its host (a shared NAT): after 32 wrong keys
// its datagrams are read only from the address and port of its last correctly keyed one. Its own
// go on working; a guess from elsewhere is never read, even one with the right key; the others'
// datagrams are served.
TEST_F(JoinedAttacks, GuessingAUdpKeyLeavesThePlayersOwnDatagramsWorking)
{
    if (!udpBound(*server))
        GTEST_SKIP() << "UDP port 1000 needs the right to bind low ports";
    UdpSocket victimUdp;
    UdpSocket bystanderUdp;
    victim->client->sendMessages({cat({{15}, u24(victimUdp.port)})});
    bystander->client->sendMessages({cat({{15}, u24(bystanderUdp.port)})});
    std::this_thread::sleep_for(milliseconds(200));
    victimUdp.sendToServer(victim->netId, victim->udpKey, {17});
    ASSERT_TRUE(victimUdp.receivedReply()); // the right key works before the search

    UdpSocket guesser; // same host: loopback
    for (uint32_t guess = 0; guess < 40; ++guess)
        guesser.sendToServer(victim->netId, (victim->udpKey + 1 + guess) % 16777215, {17});
    EXPECT_TRUE(server->console().waitForOutput("are read only from its last address and port"));
    // The right key from the guesser's port is not read: no reply reaches the victim's port.
    for (int i = 0; i < 5; ++i)
        guesser.sendToServer(victim->netId, victim->udpKey, {17});
    EXPECT_FALSE(victimUdp.receivedReply());
    for (int i = 0; i < 5; ++i) {
        victimUdp.sendToServer(victim->netId, victim->udpKey, {17});
        EXPECT_TRUE(victimUdp.receivedReply());
    }
    bystanderUdp.sendToServer(bystander->netId, bystander->udpKey, {17});
    EXPECT_TRUE(bystanderUdp.receivedReply());

    victim->client->sendMessages({relayTo(bystander->netId, {1, 2, 3})});
    EXPECT_EQ(ofType(readAll(*bystander), RelayedDataMessage).size(), 1u);
    EXPECT_EQ(countOf(drained(server->console()), "are read only from its last address and port"), 1u);
}

// 40 wrong keys from the player's host, either before its first correctly keyed datagram (just
// after it turned UDP on) or after its NAT gave it a new port that it announced: its probes from
// the port it announced are answered all the same, and the right key from the guesser's port is
// still never read.
TEST_F(JoinedAttacks, WrongKeysDoNotLockAPlayerOutOfUdp)
{
    if (!udpBound(*server))
        GTEST_SKIP() << "UDP port 1000 needs the right to bind low ports";
    // Announces the port by TCP; the probe after it, also by TCP, is answered there once it is known.
    const auto announce = [](JoinedClient& player, const UdpSocket& udp) {
        player.client->sendMessages({cat({{15}, u24(udp.port)}), {17}});
        bool known = false;
        for (int i = 0; i < 25 && !known; ++i)
            known = udp.receivedReply();
        return known;
    };
    const struct {
        const char* name;
        JoinedClient* player;
        bool keyedBeforeNewPort;
    } cases[] = {
        {"before its first keyed datagram", &*victim, false},
        {"after a new port", &*bystander, true},
    };
    size_t searches = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JoinedClient& player = *c.player;
        UdpSocket oldPort;
        if (c.keyedBeforeNewPort) {
            ASSERT_TRUE(announce(player, oldPort));
            oldPort.sendToServer(player.netId, player.udpKey, {17});
            ASSERT_TRUE(oldPort.receivedReply());
        }
        UdpSocket own;
        ASSERT_TRUE(announce(player, own));

        UdpSocket guesser; // same host: loopback
        for (uint32_t guess = 0; guess < 40; ++guess)
            guesser.sendToServer(player.netId, (player.udpKey + 1 + guess) % 16777215, {17});
        ++searches;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (countOf(server->console().output(), "are read only from its last address and port") < searches
            && Clock::now() < deadline)
            (void)server->console().readLine(milliseconds(100));
        ASSERT_EQ(
            countOf(server->console().output(), "are read only from its last address and port"), searches);

        for (int i = 0; i < 5; ++i)
            guesser.sendToServer(player.netId, player.udpKey, {17});
        EXPECT_FALSE(own.receivedReply());
        constexpr int Probes = 40;
        int answered = 0;
        for (int i = 0; i < Probes; ++i) {
            own.sendToServer(player.netId, player.udpKey, {17});
            answered += own.receivedReply();
        }
        EXPECT_GE(answered, Probes * 9 / 10);
        for (int i = 0; i < 5; ++i)
            guesser.sendToServer(player.netId, player.udpKey, {17});
        EXPECT_FALSE(own.receivedReply());
        EXPECT_FALSE(oldPort.receivedReply());
    }
}

// 60,000 junk datagrams a second (ids nobody has), far more than a default receive buffer holds
// between two reads: a player's probes are still answered.
TEST_F(JoinedAttacks, JunkDatagramsDoNotCrowdOutAPlayersOwn)
{
    if (!udpBound(*server))
        GTEST_SKIP() << "UDP port 1000 needs the right to bind low ports";
    UdpSocket victimUdp;
    victim->client->sendMessages({cat({{15}, u24(victimUdp.port)})});
    std::this_thread::sleep_for(milliseconds(200));

    std::atomic<bool> stop = false;
    std::thread junk([&] {
        UdpSocket sender;
        const Bytes body(24, 'j');
        for (uint32_t i = 0; !stop; ++i) {
            const auto next = Clock::now() + milliseconds(10);
            for (uint32_t n = 0; n < 600; ++n)
                sender.sendToServer(0xFFF000 + (i + n) % 4096, n, body);
            std::this_thread::sleep_until(next);
        }
    });
    int answered = 0;
    constexpr int Probes = 100;
    for (int i = 0; i < Probes; ++i) {
        victimUdp.sendToServer(victim->netId, victim->udpKey, {17});
        answered += victimUdp.receivedReply();
        std::this_thread::sleep_for(milliseconds(20));
    }
    stop = true;
    junk.join();
    EXPECT_GE(answered, Probes * 9 / 10);
    EXPECT_TRUE(joinGame("dave", "Dave"));
}
