#include <gtest/gtest.h>

#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;

// A second login to an account that a player already holds is refused; other accounts still log in.
TEST(AccountHeld, SecondLoginToAHeldAccountIsRefused)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    TestClient first(GamePort);
    ASSERT_TRUE(greet(first));
    first.sendMessages({login("alice", "secret", "A")});
    EXPECT_TRUE(receiveUntil(first, JoinMessageType));

    TestClient second(GamePort);
    ASSERT_TRUE(greet(second));
    second.sendMessages({login("alice", "secret", "B")});
    EXPECT_EQ(second.receive(),
        bytesOf("\x2C"
                "Authentication error"));
    EXPECT_TRUE(second.waitClosed());

    TestClient other(GamePort);
    ASSERT_TRUE(greet(other));
    other.sendMessages({login("Alice", "secret", "C")});
    EXPECT_TRUE(receiveUntil(other, JoinMessageType));
    EXPECT_FALSE(first.waitClosed(std::chrono::milliseconds(100)));
    EXPECT_FALSE(other.waitClosed(std::chrono::milliseconds(100)));
}
