/*
 * Drives handlePreLoginMessage over a loopback connection. Each message is sent from the test
 * client, read back on the server side, handled with one greeting and one progress record, and the
 * reply is then read by the client. The cases cover the version check, how often the client script
 * is served, how a short login is parsed, and which account names and message types close the
 * connection.
 */
#include <gtest/gtest.h>

#include "core/MessageTypes.h"
#include "server/PreLogin.h"
#include "tests/server/LoopbackConnection.h"

using namespace Brivell;
using namespace Brivell::Testing;

namespace {

class PreLoginTest : public LoopbackConnectionTest {
protected:
    // Fails the test and returns a default result when the sent message never arrives; the flush
    // afterwards is what lets client->receive see the reply.
    PreLoginResult handle(const Bytes& message)
    {
        client->sendMessages({message});
        std::optional<ByteBuffer> received = nextMessage();
        EXPECT_TRUE(received);
        if (!received)
            return {};
        PreLoginResult result = handlePreLoginMessage(*connection, *received, greeting, progress);
        connection->flush();
        return result;
    }

    ByteBuffer script = ByteBuffer("\x01\x02\x03", 3);
    PreLoginGreeting greeting {"mainserver", 0xA1B2C3D4, script};
    // Kept across calls of handle within one test, so earlier messages such as script requests
    // count toward later answers.
    PreLoginProgress progress;
};

// Each text goes out after a two-byte length, low byte first; "alice" gives 5, 0 and then its five
// bytes.
Bytes login(std::string_view account, std::string_view token, std::string_view nickname)
{
    Bytes m {CLIENT_PACKET_LOGIN};
    for (std::string_view text : {account, token, nickname}) {
        m.push_back(uint8_t(text.size()));
        m.push_back(uint8_t(text.size() >> 8));
        m.insert(m.end(), text.begin(), text.end());
    }
    return m;
}

// The greeting sent after an accepted version: the type, the name's length 10, the name, then
// 0xA1B2C3D4 with its most significant byte first.
const Bytes Hello {
    SERVER_PACKET_HELLO, 10, 'm', 'a', 'i', 'n', 's', 'e', 'r', 'v', 'e', 'r', 0xA1, 0xB2, 0xC3, 0xD4};

} // namespace

TEST_F(PreLoginTest, VersionTextIsCheckedOnItsFirstTenBytes)
{
    struct Case {
        std::string version;
        bool accepted;
    };
    const Case cases[] = {{"MORVA00003", true}, {"MORVA00003-extra", true}, {"MORVA0000", false},
        {"MORVA00004", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Each case gets a fresh connection, since a refused version closes the current one.
        SetUp();
        const PreLoginResult result = handle(bytesOf(c.version));
        if (c.accepted) {
            EXPECT_EQ(result.step, PreLoginStep::Stay);
            EXPECT_EQ(client->receive(), Hello);
        } else {
            EXPECT_EQ(result.step, PreLoginStep::Closed);
            EXPECT_EQ(client->receive(), bytesOf("\x2CWrong client version"));
            EXPECT_TRUE(client->waitClosed());
        }
        TearDown();
    }
}

TEST_F(PreLoginTest, ClientScriptTwiceAtMostThenLogin)
{
    ASSERT_EQ(handle(bytesOf("MORVA00003")).step, PreLoginStep::Stay);
    EXPECT_EQ(client->receive(), Hello);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(handle({CLIENT_PACKET_GET_CLIENT_SCRIPT}).step, PreLoginStep::Stay);
        EXPECT_EQ(client->receive(), (Bytes {SERVER_PACKET_CLIENT_SCRIPT, 1, 2, 3}));
    }
    EXPECT_EQ(handle({CLIENT_PACKET_GET_CLIENT_SCRIPT}).step, PreLoginStep::Stay);
    EXPECT_FALSE(client->receive(std::chrono::milliseconds(100))); // a third time, no answer
    Bytes cut = login("alice", "tok", "Alice the Great");
    // The nickname's length says 15 but only 9 bytes remain, and the result shows the parser keeps
    // the 9 it has: "Alice the".
    cut.resize(cut.size() - 6); // the nickname's length promises more than is left
    const PreLoginResult result = handle(cut);
    ASSERT_EQ(result.step, PreLoginStep::LoginReceived);
    EXPECT_EQ(result.login->accountName, "alice");
    EXPECT_EQ(result.login->token, "tok");
    EXPECT_EQ(result.login->nickname, "Alice the");
}

TEST_F(PreLoginTest, BadAccountNamesAndUnknownTypesClose)
{
    const std::vector<std::string> refused {"", "../x", "a/b", "a\\b", "c:d", "x..y", "pack.zip@a",
        "tab\tname", std::string("nul\0x", 5), "del\x7f", std::string(MaxAccountNameBytes + 1, 'a')};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        SetUp();
        handle(bytesOf("MORVA00003"));
        client->receive();
        EXPECT_EQ(handle(login(name, "t", "n")).step, PreLoginStep::Closed);
        EXPECT_EQ(client->receive(),
            bytesOf("\x2C"
                    "Authentication error"));
        TearDown();
    }
    SetUp();
    handle(bytesOf("MORVA00003"));
    client->receive();
    // An unknown type closes the connection; only the closing is checked here, not any reply text.
    EXPECT_EQ(handle({7, 1, 2}).step, PreLoginStep::Closed);
    EXPECT_TRUE(client->waitClosed());
    EXPECT_TRUE(isAcceptableAccountName("alice.b"));
    EXPECT_TRUE(isAcceptableAccountName(std::string(MaxAccountNameBytes, 'a'))); // "<name>.json" fits
}
