/*
 * Tests the account-service client: percent encoding, building service URLs, judging a reply body,
 * and real HTTP exchanges with a fake service run as a child process. The fake prints the request
 * lines it receives, so the tests can check the encoding on the wire and that a call with an empty
 * key sends nothing. When nothing is listening, or the listener never answers, the login must be
 * refused without an exception.
 */
#include <gtest/gtest.h>

#include "server/AccountService.h"
#include "server/HttpClient.h"
#include "server/Sockets.h"
#include "tests/support/ChildProcess.h"

using namespace Brivell;
using namespace Brivell::Testing;

TEST(AccountService, PercentEncodingAndQueries)
{
    EXPECT_EQ(percentEncode("Az09-._~"), "Az09-._~");
    // Each byte outside letters, digits and - . _ ~ becomes % and two uppercase hex digits, so &
    // becomes %26 and byte 0xFF becomes %FF.
    EXPECT_EQ(percentEncode("a b&c=d/\xFF"), "a%20b%26c%3Dd%2F%FF");
    EXPECT_EQ(serviceUrl("http://h/", "verifytoken.php", "username", "bob", "token", "t&k"),
        "http://h/verifytoken.php?username=bob&token=t%26k");
}

TEST(AccountService, OnlyAJsonTrueSuccessAcceptsAToken)
{
    struct Case {
        const char* body;
        bool accepted;
    };
    // Only a JSON boolean true is accepted; as the second case shows, a true Success wins over a
    // false success in the same body.
    const Case cases[] = {
        {R"({"success": true})", true},
        {R"({"Success": true, "success": false})", true},
        {R"({"success": 1})", false},
        {R"({"success": "true"})", false},
        {R"({"ok": true})", false},
        {"[true]", false},
        {"not json", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(isTokenAccepted(c.body), c.accepted);
    }
}

TEST(AccountService, TalksToTheServiceOverHttp)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);

    EXPECT_TRUE(verifyToken(service.baseUrl(), "good", "x").accepted);
    EXPECT_TRUE(service.process.waitForLine("GET /verifytoken.php?username=good&token=x"));
    EXPECT_TRUE(verifyToken(service.baseUrl(), "caps", "x").accepted);
    EXPECT_FALSE(verifyToken(service.baseUrl(), "number", "x").accepted);
    EXPECT_FALSE(verifyToken(service.baseUrl(), "notjson", "x").accepted);
    // The space in the user name must reach the service as %20.
    EXPECT_TRUE(verifyToken(service.baseUrl(), "some one", "secret").accepted);
    EXPECT_TRUE(service.process.waitForLine("GET /verifytoken.php?username=some%20one&token=secret"));

    reportPlayerCount(service.baseUrl(), "key with&space", 0);
    EXPECT_TRUE(service.process.waitForLine("GET /updateserver.php?token=key%20with%26space&players=0"));
    reportPlayerCount(service.baseUrl(), "", 3); // no key: no report
    reportPlayerCount(service.baseUrl(), "k", 12);
    EXPECT_TRUE(service.process.waitForLine("GET /updateserver.php?token=k&players=12"));
    // Since the later report for 12 has already arrived, the missing players=3 shows the empty-key
    // call sent nothing at all.
    EXPECT_EQ(service.process.output().find("players=3"), std::string::npos);

    // Nobody listening: refused, nothing thrown.
    service.process.kill();
    // The port is now closed, so the connection fails and the token is refused.
    EXPECT_FALSE(verifyToken(service.baseUrl(), "good", "x").accepted);
}

// Slow by nature: a service that takes the connection and never answers is given up after 30 s.
TEST(AccountService, ServiceThatNeverAnswersRefusesTheLoginWhenTimeRunsOut)
{
    const SocketHandle silent = createTcpSocket();
    // Port 0 lets the system choose a free port, which localPort then reads back for the URL.
    ASSERT_TRUE(bindAndListen(silent, 0));
    const std::string url = "http://127.0.0.1:" + std::to_string(localPort(silent)) + "/";
    const auto start = std::chrono::steady_clock::now();
    const TokenVerdict verdict = verifyToken(url, "good", "x");
    EXPECT_FALSE(verdict.accepted);
    EXPECT_EQ(verdict.refusal, "no reply from the account service (time-out)");
    // The refusal may come only after TotalTimeoutMs, so the client waits out its whole time
    // budget before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(TotalTimeoutMs));
    closeSocket(silent);
}
