// A player's saved progress: kept where the server can keep it, and never lost to a missing
// folder, a level gone since, or an account file that cannot be read.
#include <thread>

#include "tests/e2e/EndToEnd.h"

namespace {

template <typename Condition> bool waitUntil(Condition condition, milliseconds timeout = milliseconds(10000))
{
    for (const auto end = Clock::now() + timeout; Clock::now() < end;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return condition();
}

std::string contentsOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Without accounts/ the server makes it at start and says so, and progress is saved there; a save
// that fails all the same says why.
TEST(LostProgress, AMissingAccountsFolderIsCreatedAndAFailedSaveSaysWhy)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = startWithAccounts(
        service, SampleWorld, [](const fs::path& dir) { fs::remove_all(dir / "accounts"); });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    EXPECT_TRUE(server->console().waitForOutput("accounts/ not found: created it for the accounts"));
    const fs::path accounts = server->directory() / "accounts";

    auto alice = joinGame("alice", "A");
    ASSERT_TRUE(alice);
    alice->client->close();
    EXPECT_TRUE(waitUntil([&] { return fs::exists(accounts / "alice.json"); }));

    auto bob = joinGame("bob", "B");
    ASSERT_TRUE(bob);
    fs::remove_all(accounts);
    bob->client->close();
    EXPECT_TRUE(server->console().waitForOutput("Account bob could not be saved: No such file or directory"));
}

// An account saved in a level that no longer exists joins where new accounts start (the
// template's level and position), with a console line, and is saved there.
TEST(LostProgress, AnAccountWhoseLevelIsGoneJoinsWhereNewAccountsStart)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = startWithAccounts(
        service, SampleWorld, [](const fs::path& dir) { writeAccount(dir, "alice", "gone.nw", 100, 100); });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    auto alice = joinGame("alice", "A");
    ASSERT_TRUE(alice);
    EXPECT_TRUE(server->console().waitForOutput(
        "Account alice was saved in level gone.nw, which does not exist: it joins at level13.nw, where new "
        "accounts start"));
    EXPECT_GE(findMessage(alice->joinMessages, LevelMessage, "level13.nw"), 0);
    EXPECT_EQ(findMessage(alice->joinMessages, LevelMessage, "gone.nw"), -1);
    alice->client->close();
    const fs::path saved = server->directory() / "accounts" / "alice.json";
    EXPECT_TRUE(waitUntil([&] { return contentsOf(saved).find("level13.nw") != std::string::npos; }))
        << contentsOf(saved);
}

// An account file that is there but cannot be opened is neither started afresh nor saved over:
// the login is refused with a console line naming the cause, and the file stays as it was.
TEST(LostProgress, AnAccountFileThatCannotBeOpenedRefusesTheLoginAndIsKept)
{
    struct Case {
        const char* name;
        const char* cause;
        // Puts something at path that cannot be opened; returns the files to compare afterwards.
        std::function<std::vector<fs::path>(const fs::path& path)> make;
    };
    const std::string account
        = R"({"type": "playerProperties", "version": "1.0", "level": "square.nw", "rupees": 77})";
    const Case cases[] = {
        {"carol", "Is a directory",
            [&](const fs::path& path) {
                fs::create_directory(path);
                std::ofstream(path / "inside.json") << account;
                return std::vector<fs::path> {path / "inside.json"};
            }},
        // More links in a row than the system follows: the account's bytes are at the end.
        {"dave", "Too many levels of symbolic links",
            [&](const fs::path& path) {
                const fs::path real = path.parent_path() / "dave-real.json";
                std::ofstream(real) << account;
                fs::path target = real;
                for (int i = 0; i < 48; ++i) {
                    const fs::path link = path.parent_path() / ("dave-link" + std::to_string(i));
                    fs::create_symlink(target.filename(), link);
                    target = link;
                }
                fs::create_symlink(target.filename(), path);
                return std::vector<fs::path> {real};
            }},
    };
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    std::map<std::string, std::vector<fs::path>> kept;
    auto server = startWithAccounts(service, SampleWorld, [&](const fs::path& dir) {
        for (const Case& c : cases)
            kept[c.name] = c.make(dir / "accounts" / (std::string(c.name) + ".json"));
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = server->directory() / "accounts" / (std::string(c.name) + ".json");
        const auto linkBefore = fs::is_symlink(path) ? fs::read_symlink(path) : fs::path();
        TestClient client(GamePort);
        ASSERT_TRUE(greet(client));
        client.sendMessages({login(c.name, "secret", "X")});
        EXPECT_EQ(client.receive(), AuthenticationError);
        EXPECT_TRUE(client.waitClosed());
        EXPECT_TRUE(server->console().waitForOutput(
            std::string("Login of ") + c.name + " refused: its account file cannot be read: " + c.cause));
        EXPECT_EQ(fs::is_symlink(path) ? fs::read_symlink(path) : fs::path(), linkBefore);
        for (const fs::path& file : kept[c.name])
            EXPECT_EQ(contentsOf(file), account) << file;
    }
    // Nothing is saved at a refused player's leave, nor by anyone after it.
    auto other = joinGame("erin", "E");
    ASSERT_TRUE(other);
    other->client->close();
    EXPECT_TRUE(waitUntil([&] { return fs::exists(server->directory() / "accounts" / "erin.json"); }));
    for (const Case& c : cases)
        for (const fs::path& file : kept[c.name])
            EXPECT_EQ(contentsOf(file), account) << file;
    EXPECT_TRUE(fs::is_directory(server->directory() / "accounts" / "carol.json"));
}
