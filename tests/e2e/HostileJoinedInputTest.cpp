// Attacks of a joined client through what it names and sends to scripts, scaled down to seconds: a
// bystander must stay served and the server must keep no more than honest input gives it.
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace {

// Message 6: the client asks to see the level of that name.
Bytes enterLevel(std::string_view name)
{
    ByteBuffer m(uint8_t(6));
    m.writeString(name, 1);
    return Bytes(m.data(), m.data() + m.size());
}

// Alice in the sample world, with what she was sent at her join read, and the number of level
// files the server had read by then.
struct LevelAsker {
    LevelAsker()
        : server(startWithAccounts(service))
    {
        if (server->isReady())
            player = joinGame("alice", "Alice");
        if (player) {
            (void)receiveQuiet(*player->client);
            levelsRead = countOf(drained(server->console()), "PATH: ");
        }
    }
    // The one level that arrives must be village.nw, read from world/ as the only new level file.
    void expectOnlyTheVillage()
    {
        const auto got = receiveUntil(*player->client, LevelMessage);
        ASSERT_TRUE(got) << server->console().output();
        EXPECT_EQ(ofType(*got, LevelMessage).size(), 1u);
        EXPECT_EQ(
            std::string(got->back().begin() + 2, got->back().begin() + 2 + got->back().at(1)), "village.nw");
        EXPECT_TRUE(ofType(receiveQuiet(*player->client), LevelMessage).empty());
        const std::string& console = drained(server->console());
        EXPECT_EQ(countOf(console, "PATH: "), levelsRead + 1) << console;
        EXPECT_EQ(countOf(console, "PATH: " + (server->directory() / "world/village.nw").string()), 1u)
            << console;
    }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::optional<JoinedClient> player;
    size_t levelsRead = 0;
};

void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The serialized form of a dict of count keys that all start with a zero byte (a zero byte and
// two more), each holding 0: keys that once all shared one hash slot. Written record by record as
// the engine's binary form has them (value #0 the dict, #1 the 0, then one key per entry).
std::string zeroPrefixedDict(uint32_t count)
{
    Bytes out {'O', 0, 0, 0, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'd', 'i', 'c', 't', 0};
    out.insert(out.end(), {'P', 2, 0, 0, 0, 0, 0, 0, 0, 0});
    for (uint32_t i = 0; i < count; ++i) {
        out.insert(out.end(), {'P', 4, 3, 0, 0, 0, 0, uint8_t(i >> 8), uint8_t(i)});
        out.push_back('[');
        putU32(out, 0);
        putU32(out, 2 + i);
        putU32(out, 1);
    }
    out.push_back('R');
    putU32(out, 0);
    return std::string(out.begin(), out.end());
}

// Message 11 naming an object by network id: the event and its arguments.
Bytes objectEvent(uint32_t netId, const std::string& event, const std::vector<std::string>& args)
{
    ByteBuffer m(uint8_t(11));
    m.writeU8(0);
    m.writeU24(netId);
    m.writeString(event, 1);
    m.writeU8(uint8_t(args.size()));
    for (const std::string& arg : args)
        m.writeString(arg, 3);
    return Bytes(m.data(), m.data() + m.size());
}

// The bystander's probe: data sent to itself comes back as message 38 once the main loop gets to it.
bool echoAnswered(JoinedClient& player, milliseconds within)
{
    ByteBuffer m(uint8_t(18));
    m.writeU24(player.netId);
    m.writeString("ping", 3);
    player.client->sendMessages({Bytes(m.data(), m.data() + m.size())});
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (const auto got = player.client->receive(
               std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now())))
        if (typeOf(*got) == RelayedDataMessage && containsText(*got, "ping"))
            return true;
    return false;
}

// The sample with the account "hero" in the square, where an object of the class "counter" says
// how many entries the value of each trigger held. Trigger values may be as large as the test's
// floods ("maxRelayBytes" would drop them otherwise), so that they reach the hashing.
std::unique_ptr<ServerProcess> startSquareWithCounter(const FakeAccountService& service)
{
    return ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        writeConfig(dir, R"("maxRelayBytes": 1000000, "accountServiceUrl": ")" + service.baseUrl() + "\"");
        writeAccount(dir, "hero", "square.nw", 100, 100);
        std::ofstream(dir / "world" / "npcs" / "counter.npc")
            << "NPC001\nSERVERCODE\nfunction onTrigger(value, player)\n{\n"
               "    if (typeof(value) == \"dict\") println(\"trigger: \", dict_size(value));\n"
               "    else println(\"trigger: \", typeof(value));\n}\nSERVERCODEEND\n";
        std::ofstream(dir / "world" / "square.nw", std::ios::app)
            << "NPC - 40 40\n//object \"counter\"\nNPCEND\n";
    });
}

} // namespace

// Dicts whose keys all start with a zero byte once cost seconds of main-loop time each (every key
// in one hash slot). Now every byte of a key counts under a secret key, a client's container holds
// at most 4,096 entries, and values are read only for an event the object handles: a bystander is
// answered throughout the attack and the accepted values reach the script.
TEST(HostileClients, HashFloodedValuesDoNotStallTheServer)
{
    FakeAccountService service;
    auto server = startSquareWithCounter(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto attacker = joinGame("hero", "Hero");
    ASSERT_TRUE(attacker) << server->console().output();
    const std::vector<Bytes> seen = receivedSinceLogin(*attacker);
    const long counter = findMessage(seen, CreateMessage, "counter");
    ASSERT_GE(counter, 0);
    const uint32_t target = u24At(seen[size_t(counter)], 2);
    auto bystander = joinGame("bob", "Bob");
    ASSERT_TRUE(bystander) << server->console().output();
    (void)receiveQuiet(*bystander->client);
    ASSERT_TRUE(echoAnswered(*bystander, milliseconds(10000)));

    std::atomic<bool> attackDone = false;
    bool attackProcessed = false;
    std::thread attack([&] {
        // Within the bound: eleven dicts of 4,096 such keys a message (near a second each before).
        const std::string allowed = zeroPrefixedDict(4096);
        for (int i = 0; i < 8; ++i)
            attacker->client->sendMessages(
                {objectEvent(target, "onTrigger", std::vector<std::string>(11, allowed))}, true);
        // Beyond it: 45,000 keys (nine seconds each before), for the event the class has and for one
        // it lacks.
        const std::string flood = zeroPrefixedDict(45000);
        for (const char* event : {"onTrigger", "onTrigger", "onTriggerNothing", "onTriggerNothing"})
            attacker->client->sendMessages({objectEvent(target, event, {flood})}, true);
        attackProcessed = echoAnswered(*attacker, milliseconds(120000)); // after all of the above
        attackDone = true;
    });
    // Generous: with the attack read 64 KB a tick, no tick holds more than one message's decoding.
    bool answered = true;
    while (answered && !attackDone)
        answered = echoAnswered(*bystander, milliseconds(5000));
    attack.join();
    EXPECT_TRUE(answered) << "the bystander waited more than 5 s";
    ASSERT_TRUE(attackProcessed);

    const std::string& console = drained(server->console());
    EXPECT_EQ(countOf(console, "trigger: 4096"), 8u) << console;
    EXPECT_EQ(countOf(console, "trigger: null"), 2u) << console;
    EXPECT_EQ(countOf(console, "trigger: "), 10u) << console;
    EXPECT_FALSE(bystander->client->waitClosed(milliseconds(100)));
}

// Every spelling of a level's path once made, read and kept a new level. Only the canonical one
// counts now: the aliases load nothing and send nothing, the canonical name still brings the level.
TEST(HostileClients, LevelNameAliasesMakeNoLevels)
{
    LevelAsker asker;
    ASSERT_TRUE(asker.player) << asker.server->console().output();
    std::vector<Bytes> aliases;
    for (uint32_t i = 2; i < 1024; ++i) { // "./village.nw", ".//village.nw", "././village.nw", ...
        std::string name;
        for (uint32_t bits = i; bits > 1; bits >>= 1) // one segment per binary digit below the top
            name += bits & 1 ? ".//" : "./";
        name += "village.nw";
        aliases.push_back(enterLevel(name));
    }
    for (const char* other :
        {"/village.nw", "village.nw/", "world/./village.nw", "world/../world/village.nw"})
        aliases.push_back(enterLevel(other));
    asker.player->client->sendMessages(aliases, true);
    asker.player->client->sendMessages({enterLevel("village.nw")});
    asker.expectOnlyTheVillage();
}

// The files beside world/ are no levels for a client: the configuration, the scripts and the
// account template load nothing, and "world/level13.nw" is no second copy of the start level,
// whose objects' code would run again. A world level is still sent.
TEST(HostileClients, FilesBesideTheWorldAreNoLevels)
{
    LevelAsker asker;
    ASSERT_TRUE(asker.player) << asker.server->console().output();
    std::vector<Bytes> requests;
    for (const char* name : {"serverConfig.json", "serverscript.sgs", "clientscript.sgs",
             "defaultAccount.json", "world/level13.nw", "world/village.nw", "village.nw"})
        requests.push_back(enterLevel(name));
    asker.player->client->sendMessages(requests, true);
    asker.expectOnlyTheVillage();
}
