#include <thread>

#include "tests/e2e/EndToEnd.h"

// A second login to an account that a player already holds, in any case of its name, is refused;
// other accounts still log in.
TEST(AccountHeld, SecondLoginToAHeldAccountIsRefused)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    // Two spellings log in at once: one joins, the other is refused.
    TestClient first(GamePort), second(GamePort);
    ASSERT_TRUE(greet(first));
    ASSERT_TRUE(greet(second));
    first.sendMessages({login("alice", "secret", "A")});
    second.sendMessages({login("ALICE", "secret", "B")});
    const bool firstRefused = first.receive() == AuthenticationError;
    const bool secondRefused = second.receive() == AuthenticationError;
    EXPECT_NE(firstRefused, secondRefused);
    TestClient& joined = firstRefused ? second : first;
    TestClient& refused = firstRefused ? first : second;
    EXPECT_TRUE(receiveUntil(joined, JoinMessageType));
    EXPECT_TRUE(refused.waitClosed());

    for (const char* name : {"alice", "Alice", "aLiCe"}) {
        SCOPED_TRACE(name);
        TestClient again(GamePort);
        ASSERT_TRUE(greet(again));
        again.sendMessages({login(name, "secret", "C")});
        EXPECT_EQ(again.receive(), AuthenticationError);
        EXPECT_TRUE(again.waitClosed());
    }

    TestClient other(GamePort);
    ASSERT_TRUE(greet(other));
    other.sendMessages({login("bob", "secret", "D")});
    EXPECT_TRUE(receiveUntil(other, JoinMessageType));
    EXPECT_FALSE(joined.waitClosed(std::chrono::milliseconds(100)));
    EXPECT_FALSE(other.waitClosed(std::chrono::milliseconds(100)));
}

// An account name is at most as long as an account file's name allows ("<name>.json" in 255
// bytes): a longer one is refused before the account service is asked, the longest one is saved.
TEST(AccountHeld, NamesTooLongForAnAccountFileAreRefused)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = startWithAccounts(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();

    TestClient tooLong(GamePort);
    ASSERT_TRUE(greet(tooLong));
    tooLong.sendMessages({login(std::string(251, 'x'), "secret", "T")});
    EXPECT_EQ(tooLong.receive(), AuthenticationError);

    const std::string longest(250, 'x');
    {
        auto player = joinGame(longest, "L");
        ASSERT_TRUE(player);
    }
    const fs::path file = server->directory() / "accounts" / (longest + ".json");
    for (int i = 0; i < 100 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(file)); // saved when it left
    while (service.process.readLine(std::chrono::milliseconds(50))) { }
    EXPECT_EQ(service.process.output().find(std::string(251, 'x')), std::string::npos);
}
