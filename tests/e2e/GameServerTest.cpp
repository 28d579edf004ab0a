/*
 * Drives a freshly started server process end to end over its game and file ports, one scenario
 * per test. The scenarios cover the greeting and client script with its CRC, version checks,
 * logins checked by a fake account service, and the player-count report. They also cover file
 * serving with pieces, modification times and zip members, the cap on waiting connections, and the
 * server script's libraries and clock. Each test starts its own server in a temporary directory
 * from the sample world, optionally editing files there through a callback before start-up, and
 * asserts readiness before connecting. Replies are parsed with ByteBuffer in the field order the
 * server writes them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <zip.h>
#include <zlib.h>

#include "core/ByteBuffer.h"
#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;

namespace {

// Splices the key and URL into a JSON fragment as they are, so neither may contain a double quote.
void writeConfig(const fs::path& dir, const std::string& apiKey, const std::string& serviceUrl)
{
    Testing::writeConfig(dir, R"("apiKey": ")" + apiKey + R"(", "accountServiceUrl": ")" + serviceUrl + "\"");
}

// CRC-32 of the bytes from offset from to the end, seeded with 0 as zlib expects; from must not
// exceed the size, or the length wraps around.
uint32_t crcOf(const Bytes& bytes, size_t from)
{
    return uint32_t(::crc32(0, bytes.data() + from, uInt(bytes.size() - from)));
}

} // namespace

TEST(GameServer, GreetsTheRightVersionAndHandsOutTheClientScript)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    // The console output is attached to the failure so that a start-up problem is visible.
    ASSERT_TRUE(server->isReady()) << server->console().output();
    TestClient client(GamePort);
    const auto hello = greet(client);
    ASSERT_TRUE(hello);
    // The greeting is read in order: a byte expected to be 0, a server name with a one-byte length
    // prefix, then a big-endian CRC of the client script.
    ByteBuffer in(hello->data(), uint32_t(hello->size()));
    EXPECT_EQ(in.readU8(), 0);
    EXPECT_EQ(in.readString(1), "mainserver");
    const uint32_t crc = in.readU32BE();
    EXPECT_NE(crc, 0u);

    // Asked twice on one connection: each reply is the type byte 1 plus a non-empty body whose
    // CRC, skipping that byte, must equal the greeting's.
    for (int i = 0; i < 2; ++i) {
        client.sendMessages({{1}});
        const auto script = client.receive();
        ASSERT_TRUE(script);
        EXPECT_EQ(script->at(0), 1);
        EXPECT_GT(script->size(), 1u);
        EXPECT_EQ(crcOf(*script, 1), crc);
    }
}

TEST(GameServer, BrokenClientScriptGivesAnEmptyScriptAndCrcZero)
{
    // An unterminated function leaves the client script uncompilable, yet the server must still
    // start.
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        std::ofstream(dir / "clientscript.sgs", std::ios::trunc) << "function (";
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    TestClient client(GamePort);
    const auto hello = greet(client);
    ASSERT_TRUE(hello);
    // The last four greeting bytes are the CRC, zero here, and the script reply is only its type
    // byte.
    EXPECT_EQ(Bytes(hello->end() - 4, hello->end()), (Bytes {0, 0, 0, 0}));
    client.sendMessages({{1}});
    EXPECT_EQ(client.receive(), (Bytes {1}));
}

TEST(GameServer, WrongVersionIsToldAndDisconnectedWhileOthersAreServed)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    TestClient wrong(GamePort);
    // A wrong version string gets a refusal made of a leading type byte and text, then the
    // connection closes.
    wrong.sendMessages({bytesOf("MORVA00002")});
    EXPECT_EQ(wrong.receive(), bytesOf("\x2CWrong client version"));
    EXPECT_TRUE(wrong.waitClosed());

    // The two misbehaving connections below must not keep the server from greeting the good client
    // at the end.
    TestClient garbage(GamePort);
    garbage.sendRaw({0xFF, 0xFF, 0xFF, 0x00}); // promises a 16 MiB frame, then hangs up
    garbage.close();
    TestClient early(GamePort);
    early.sendMessages({bytesOf("MORVA00003")});
    early.sendMessages({{9}}); // any other message before login closes
    // Whatever arrives is read so that the close can be observed afterwards.
    early.receive();
    EXPECT_TRUE(early.waitClosed());

    TestClient good(GamePort);
    EXPECT_TRUE(greet(good));
}

TEST(GameServer, LoginsAreCheckedWithTheAccountService)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(
        SampleWorld, [&](const fs::path& dir) { writeConfig(dir, "", service.baseUrl()); });
    ASSERT_TRUE(server->isReady()) << server->console().output();

    struct Case {
        std::string account, token;
        bool accepted;
    };
    // Each account name selects a reply from the fake account service; only two of the five logins
    // are to be accepted.
    const Case cases[] = {{"false", "x", false}, {"notjson", "x", false}, {"mallory", "wrong", false},
        {"alice", "secret", true}, {"caps", "x", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        TestClient client(GamePort);
        ASSERT_TRUE(greet(client));
        client.sendMessages({login(c.account, c.token, "Nick")});
        // An accepted login gets a join message and the connection stays open for at least another
        // 100 ms.
        if (c.accepted) {
            EXPECT_TRUE(receiveUntil(client, JoinMessageType));
            EXPECT_FALSE(client.waitClosed(std::chrono::milliseconds(100)));
        } else {
            EXPECT_EQ(client.receive(),
                bytesOf("\x2C"
                        "Authentication error"));
            EXPECT_TRUE(client.waitClosed());
        }
    }
    // An account name that could leave the accounts folder never reaches the service.
    TestClient sneaky(GamePort);
    ASSERT_TRUE(greet(sneaky));
    // Sent after every listed case, so the service log searched below must show no request naming
    // this account.
    sneaky.sendMessages({login("../server", "secret", "x")});
    EXPECT_EQ(sneaky.receive(),
        bytesOf("\x2C"
                "Authentication error"));
    // Waiting for the last accepted login's request makes sure the service output is being read
    // before it is searched.
    EXPECT_TRUE(service.process.waitForLine("username=caps"));
    EXPECT_EQ(service.process.output().find("server"), std::string::npos);
    // The token never shows on the console.
    EXPECT_EQ(server->console().output().find("secret"), std::string::npos);
}

TEST(GameServer, ReportsThePlayerCountWithoutPrintingTheKey)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = ServerProcess::startInTempDir(
        SampleWorld, [&](const fs::path& dir) { writeConfig(dir, "key&with space", service.baseUrl()); });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    // The key reaches the service percent-encoded in the query string, & as %26 and the space as
    // %20, with a player count of 0 because nobody has joined.
    EXPECT_TRUE(service.process.waitForLine("GET /updateserver.php?token=key%26with%20space&players=0"));
    EXPECT_EQ(server->console().output().find("key&with"), std::string::npos);
}

TEST(GameServer, ServesWorldFilesOnTheFilePort)
{
    // A 100,000-byte file of varied bytes, large enough to come in pieces; for example byte 14 is
    // 14 * 13 + 14 / 7 = 184.
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 13 + i / 7);
    auto server = ServerProcess::startInTempDir(SampleWorld, [&](const fs::path& dir) {
        std::ofstream(dir / "world" / "big.png", std::ios::binary) << big;
        zipFile zip = zipOpen((dir / "world" / "pack.zip").c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo info {};
        zipOpenNewFileInZip(zip, "inside.nw", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
        zipWriteInFileInZip(zip, "zipped level", 12);
        zipCloseFileInZip(zip);
        zipClose(zip, nullptr);
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    // The expected contents come from the sample world, but the time comes from the server's own
    // copy, since that is the time the server compares.
    std::ifstream file(SampleWorld / "world" / "level13.nw", std::ios::binary);
    const std::string level((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    struct stat info;
    ASSERT_EQ(stat((server->directory() / "world" / "level13.nw").c_str(), &info), 0);

    // A request is a kind byte and a name with a one-byte length prefix, plus a big-endian time
    // for kind 1.
    auto request = [](uint8_t kind, const std::string& name, std::optional<uint64_t> time = std::nullopt) {
        ByteBuffer m(kind);
        m.writeString(name, 1);
        if (time)
            m.writeU64BE(*time);
        return Bytes(m.data(), m.data() + m.size());
    };
    struct Reply {
        uint8_t kind;
        std::string name, data;
    };
    TestClient client(FilePort);
    // Kind 255 marks that no message arrived; replies of kinds 0 and 3 carry a 64-bit time before
    // the data, which is skipped.
    auto next = [&client]() -> Reply {
        const auto body = client.receive();
        if (!body)
            return {255, "", ""};
        ByteBuffer in(body->data(), uint32_t(body->size()));
        Reply r {in.readU8(), in.readString(1), ""};
        if (r.kind == 0 || r.kind == 3)
            in.readU64BE();
        r.data = in.readRest();
        return r;
    };

    // The second name leads out of the world folder and must get kind 4, never the configuration's
    // contents.
    client.sendMessages({request(0, "level13.nw"), request(0, "../serverConfig.json")});
    Reply r = next();
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.data, level);
    EXPECT_EQ(next().kind, 4); // outside the world: not found

    // With the file's own time the reply is kind 5 without data; with time 1, which differs, the
    // file is sent again.
    client.sendMessages({request(1, "level13.nw", uint64_t(info.st_mtime)), request(1, "level13.nw", 1)});
    EXPECT_EQ(next().kind, 5);
    EXPECT_EQ(next().data, level);

    client.sendMessages({request(0, "big.png")});
    std::string received;
    // The big file must arrive as exactly three replies of kinds 1, 2 and 3 in that order, whose
    // data joined gives the whole file.
    for (uint8_t kind : {1, 2, 3}) {
        r = next();
        EXPECT_EQ(r.kind, kind);
        received += r.data;
    }
    EXPECT_EQ(received, big);

    client.sendMessages({request(0, "pack.zip@inside.nw"), request(1, "pack.zip@inside.nw", 0)});
    EXPECT_EQ(next().data, "zipped level");
    EXPECT_EQ(next().kind, 5); // members have the time 0
}

TEST(GameServer, SeventyWaitingConnectionsAtMost)
{
    auto server = ServerProcess::startInTempDir(SampleWorld);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    std::vector<std::unique_ptr<TestClient>> waiting;
    // Greeting each one makes sure the server has taken it in before the next connects. Ten
    // addresses hold 7 places each.
    const auto address = [](int i) { return "127.0.3." + std::to_string(1 + i / 7); };
    for (int i = 0; i < 70; ++i) {
        waiting.push_back(std::make_unique<TestClient>(GamePort, false, address(i).c_str()));
        ASSERT_TRUE(greet(*waiting.back())) << i;
    }
    // An address holding as many as the busiest gets no place; one holding fewer takes the oldest.
    TestClient extra(GamePort, false, address(0).c_str());
    // Address 0 already holds seven places, as many as any address, so this connection is closed.
    EXPECT_TRUE(extra.waitClosed());
    // This address holds no place, so it is greeted and the oldest waiting connection is closed
    // instead.
    TestClient newcomer(GamePort, false, "127.0.3.11");
    EXPECT_TRUE(greet(newcomer));
    EXPECT_TRUE(waiting.front()->waitClosed());
    waiting[1]->sendMessages({bytesOf("MORVA00001")}); // one leaves
    EXPECT_TRUE(waiting[1]->waitClosed());
    // Gives the server time to release the freed place before a client from the default address
    // connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TestClient next(GamePort);
    EXPECT_TRUE(greet(next));
}

TEST(GameServer, ServerScriptRunsWithEveryLibraryAndTheGameConstants)
{
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        // Prints the type of a function from each library and then a game constant; seven cfunc
        // words show that every listed function is defined.
        std::ofstream(dir / "serverscript.sgs", std::ios::trunc)
            << "foreach (f : [rand, serialize, json_encode, re_match, string_cut, fmt_text, sqrt])\n"
               "    print(typeof(f), \" \");\n"
               "print(\"| \", CLIENT_PACKET_USER, \"\\n\");\n";
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    EXPECT_TRUE(server->console().waitForOutput("cfunc cfunc cfunc cfunc cfunc cfunc cfunc | 150"))
        << server->console().output();
}

TEST(GameServer, ScriptClockRunsFromStartUp)
{
    // The server script runs after the whole start-up, so the counter has moved on by then.
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        std::ofstream(dir / "serverscript.sgs", std::ios::trunc) << "print(\"clock \", time(), \"\\n\");\n";
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    ASSERT_TRUE(server->console().waitForOutput("clock ")) << server->console().output();
    const std::string& output = server->console().output();
    // The digits after the six characters of "clock " must parse to a positive number.
    EXPECT_GT(std::stoll(output.substr(output.find("clock ") + 6)), 0) << output;
}
