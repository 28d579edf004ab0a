// What one client can make the server print, run as the attack itself, scaled down to seconds: its
// lines past its share are counted, not printed, and said in one line; the others' lines still go
// out.
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace {

// Message 210 prints one line; 211 and 212 warp the sender between level13.nw and village.nw.
constexpr const char* NoisyScript = R"(
registerServerPackage(210, function(type, player) { println("a line for " $ player.username); });
registerServerPackage(211, function(type, player) { player.warp("village.nw", 30, 30); });
registerServerPackage(212, function(type, player) { player.warp("level13.nw", 480, 512); });
println("Noisy script started");
)";

class ConsoleVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
            std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << NoisyScript;
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        for (const char* name : {"alice", "bob", "carol"}) {
            std::optional<JoinedClient> joined = joinGame(name, name);
            ASSERT_TRUE(joined) << server->console().output();
            players.push_back(std::move(*joined));
        }
        for (JoinedClient& player : players)
            (void)receiveQuiet(*player.client);
    }

    // Sends the messages and then data relayed to carol, which she receives once all of them
    // were handled.
    void sendAndWait(JoinedClient& from, const std::vector<Bytes>& messages)
    {
        for (size_t at = 0; at < messages.size(); at += 100)
            from.client->sendMessages(std::vector<Bytes>(messages.begin() + long(at),
                                          messages.begin() + long(std::min(at + 100, messages.size()))),
                true);
        from.client->sendMessages({cat({{ClientPlayerData}, u24(players[2].netId), u24(1), {7}})});
        ASSERT_TRUE(waitFor(
            *players[2].client, [](const Bytes& m) { return typeOf(m) == RelayedDataMessage; },
            milliseconds(20000)));
    }

    // The most lines one client may print in the time since start: twenty in any ten seconds.
    static size_t share(Clock::time_point start)
    {
        return 20 * size_t(1 + (Clock::now() - start) / std::chrono::seconds(10));
    }

    FakeAccountService service;
    std::unique_ptr<ServerProcess> server;
    std::vector<JoinedClient> players; // alice, bob, carol
};

} // namespace

// 400 messages whose handler prints a line: twenty-odd are printed, the rest counted and said in
// one line when the client leaves; another client's lines are printed all the same.
TEST_F(ConsoleVolume, AClientsLinesPastItsShareAreCountedNotPrinted)
{
    const Clock::time_point start = Clock::now();
    sendAndWait(players[0], std::vector<Bytes>(400, message(210)));
    sendAndWait(players[1], std::vector<Bytes>(3, message(210)));
    players[0].client->close();
    ASSERT_TRUE(server->console().waitForOutput("console lines caused by player"))
        << server->console().output();
    const size_t allowed = share(start);

    const std::string& console = drained(server->console());
    const size_t shown = countOf(console, "a line for alice");
    EXPECT_LE(shown, allowed);
    EXPECT_EQ(countOf(console, "a line for bob"), 3u);
    std::smatch leftOut;
    const std::string line
        = "Left out (\\d+) console lines caused by player " + std::to_string(players[0].netId);
    ASSERT_TRUE(std::regex_search(console, leftOut, std::regex(line))) << console;
    EXPECT_EQ(shown + std::stoul(leftOut[1]), 400u);
    EXPECT_EQ(countOf(console, "console lines caused by player"), 1u);
}

// A player that warps back and forth as fast as it can, seen by two others: one "Send to known"
// line per level change with the viewer count, not one per viewer, and no more than its share.
TEST_F(ConsoleVolume, LevelChangesPrintOneLineEachWithinTheClientsShare)
{
    const size_t before = countOf(drained(server->console()), "Send to known");
    const Clock::time_point start = Clock::now();
    sendAndWait(players[0], {message(211)});
    EXPECT_TRUE(server->console().waitForOutput("Send to known: 2 viewers")) << server->console().output();
    EXPECT_EQ(countOf(drained(server->console()), "Send to known"), before + 1);

    std::vector<Bytes> warps;
    for (int i = 0; i < 200; ++i)
        warps.push_back(message(i % 2 == 0 ? 212 : 211));
    sendAndWait(players[0], warps);
    const size_t allowed = share(start);
    const std::string& console = drained(server->console());
    EXPECT_LE(countOf(console, "Send to known") - before, allowed) << console;
    EXPECT_EQ(countOf(console, "Send to known\n"), 0u);
    for (JoinedClient& player : players)
        EXPECT_FALSE(player.client->waitClosed(milliseconds(100)));
}
