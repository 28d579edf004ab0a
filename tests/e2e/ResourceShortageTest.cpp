// Clients that would take the server's descriptors or memory, and files that are there but cannot
// be opened: the server keeps serving others, and never takes what it cannot open for missing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/EndToEnd.h"

namespace {

// Descriptors the process holds open, and of them those on files below folder.
struct OpenDescriptors {
    size_t all = 0;
    size_t below = 0;
};

OpenDescriptors openDescriptors(pid_t pid, const fs::path& folder)
{
    OpenDescriptors open;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        ++open.all;
        open.below += fs::read_symlink(entry.path(), error).string().starts_with(folder.string());
    }
    return open;
}

template <typename Condition> bool waitUntil(Condition condition, milliseconds timeout = milliseconds(20000))
{
    for (const auto end = Clock::now() + timeout; Clock::now() < end;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return condition();
}

} // namespace

// 32 file clients from 4 addresses each ask for 16 files of 1 MB and read nothing, under a limit of
// 160 descriptors: their open files stay within the file server's share, so a fresh client from
// another address is greeted and joins each time, its account's level (first used now) is read
// whole, and no existing file is answered as missing.
TEST(ResourceShortage, FileClientsHoldingFilesOpenLeaveDescriptorsForTheGame)
{
    constexpr uint64_t DescriptorLimit = 160;
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(
        SampleWorld,
        [&](const fs::path& dir) {
            writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
            const std::string megabyte(1 << 20, 'm');
            for (int i = 0; i < 16; ++i)
                std::ofstream(dir / "world" / ("big" + std::to_string(i) + ".bin")) << megabyte;
            writeAccount(dir, "alice", "square.nw", 100, 100);
        },
        {}, DescriptorLimit);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    EXPECT_TRUE(server->console().waitForOutput("Descriptors: 160 may be open at once"));
    const pid_t pid = server->console().pid();
    const fs::path world = server->directory() / "world";

    std::vector<int> attackers;
    std::vector<Bytes> requests;
    for (int i = 0; i < 16; ++i)
        requests.push_back(fileRequest("big" + std::to_string(i) + ".bin"));
    const Bytes flood = frame(requests);
    for (int i = 0; i < 32; ++i) {
        // a small receive buffer, never read: what the server sends it stays waiting on the server's side
        const int s = connectFrom("127.0.20." + std::to_string(1 + i / 8), FilePort, 4096);
        ASSERT_GE(s, 0) << i;
        (void)send(s, flood.data(), flood.size(), MSG_NOSIGNAL);
        attackers.push_back(s);
    }
    // Each client keeps open the files it is being sent, as far as the share allows.
    ASSERT_TRUE(waitUntil([&] { return openDescriptors(pid, world).below >= 32; }))
        << openDescriptors(pid, world).below;

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto player = joinGame("alice", "A", "127.0.21.1");
        ASSERT_TRUE(player);
        if (i == 0)
            EXPECT_GE(findMessage(player->joinMessages, LevelMessage, "square.nw"), 0);
        EXPECT_LT(openDescriptors(pid, world).all, DescriptorLimit);
        (void)drained(server->console());
    }
    for (int s : attackers)
        close(s);
    const std::string& console = drained(server->console());
    EXPECT_EQ(console.find("Cannot find file"), std::string::npos);
    EXPECT_EQ(console.find("Cannot open"), std::string::npos);
    EXPECT_EQ(console.find("cannot be read"), std::string::npos);
    EXPECT_EQ(console.find("cannot accept"), std::string::npos);
}

// A file that is there but cannot be opened (here a loop of links; for want of descriptors
// alike) is never answered as missing: the client is closed, with one console line.
TEST(ResourceShortage, AFileThatCannotBeOpenedClosesTheClientInsteadOfNotFound)
{
    auto server = ServerProcess::startInTempDir(
        SampleWorld, [](const fs::path& dir) { fs::create_symlink("loop.nw", dir / "world" / "loop.nw"); });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    TestClient client(FilePort, false, "127.0.22.1");
    client.sendMessages({fileRequest("loop.nw"), fileRequest("level13.nw")});
    EXPECT_EQ(client.receive(milliseconds(5000)), std::nullopt); // neither reply: it was closed
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(server->console().waitForOutput(
        "[File Server]: Cannot open loop.nw: Too many levels of symbolic links, closing the client"));

    TestClient after(FilePort, false, "127.0.22.1");
    after.sendMessages({fileRequest("level13.nw")});
    const auto reply = after.receive(milliseconds(5000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(typeOf(*reply), FILE_REPLY_WHOLE);
}

// Game connections that take every descriptor left: the game port says once that it cannot
// accept, the connection that came meanwhile waits and is greeted as soon as descriptors are
// free, and the file port serves again.
TEST(ResourceShortage, AcceptingWithoutDescriptorsIsReportedOnceAndRecovers)
{
    auto server = ServerProcess::startInTempDir(SampleWorld, {}, {}, 48);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto fetch = [](const char* from) {
        TestClient client(FilePort, false, from);
        client.sendMessages({fileRequest("level13.nw")});
        const auto reply = client.receive(milliseconds(10000));
        return reply && typeOf(*reply) == FILE_REPLY_WHOLE;
    };
    EXPECT_TRUE(fetch("127.0.23.1"));
    // Once greeted, the loop is running and has started its first report (a thread), which a
    // sanitized server could not start without a descriptor to spare.
    {
        TestClient early(GamePort, false, "127.0.23.1");
        ASSERT_TRUE(greet(early));
    }

    std::vector<std::unique_ptr<TestClient>> holders;
    for (int i = 0; i < 56; ++i)
        holders.push_back(std::make_unique<TestClient>(GamePort, false, hostAddress(i).c_str()));
    ASSERT_TRUE(server->console().waitForOutput(
        "The game port cannot accept connections: Too many open files; they wait (said once a minute)"))
        << server->console().output();
    // The shortage lasts many ticks of the game loop, each trying again. (No file client comes
    // meanwhile, for the same reason as above.)
    TestClient waiting(GamePort, false, "127.0.23.1");
    EXPECT_EQ(waiting.receive(milliseconds(500)), std::nullopt);

    holders.clear();
    EXPECT_TRUE(greet(waiting));
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(server->console().pid(), "/").all < 40; }));
    EXPECT_TRUE(fetch("127.0.23.2"));
    TestClient fresh(GamePort, false, "127.0.23.3");
    EXPECT_TRUE(greet(fresh));
    const std::string& console = drained(server->console());
    EXPECT_EQ(countOf(console, "The game port cannot accept connections"), 1u);
    EXPECT_EQ(console.find("Cannot find file"), std::string::npos);
}
