#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <zlib.h>

#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/StockVm.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;

namespace {

uint32_t crcAtEnd(const Bytes& hello)
{
    return uint32_t(hello[hello.size() - 4]) << 24 | uint32_t(hello[hello.size() - 3]) << 16
        | uint32_t(hello[hello.size() - 2]) << 8 | hello[hello.size() - 1];
}

} // namespace

// An empty file is a valid script: it compiles to a chunk that clients receive with its checksum.
TEST(ClientScriptFile, AnEmptyFileCompilesLikeAnyOther)
{
    auto server = ServerProcess::startInTempDir(
        SampleWorld, [](const fs::path& dir) { std::ofstream(dir / "clientscript.sgs", std::ios::trunc); });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    TestClient client(GamePort);
    const auto hello = greet(client);
    ASSERT_TRUE(hello && hello->size() >= 4);
    const uint32_t crc = crcAtEnd(*hello);
    EXPECT_NE(crc, 0u);
    client.sendMessages({{1}});
    const auto script = client.receive();
    ASSERT_TRUE(script);
    ASSERT_GT(script->size(), 1u);
    EXPECT_EQ(uint32_t(::crc32(0, script->data() + 1, uInt(script->size() - 1))), crc);
    EXPECT_EQ(server->console().output().find("clientscript.sgs"), std::string::npos);
}

// A missing file is said once on the console; clients get an empty script and a checksum of 0.
TEST(ClientScriptFile, AMissingFileIsReported)
{
    auto server = ServerProcess::startInTempDir(
        SampleWorld, [](const fs::path& dir) { fs::remove(dir / "clientscript.sgs"); });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    EXPECT_TRUE(server->console().waitForOutput("clientscript.sgs not found")) << server->console().output();
    TestClient client(GamePort);
    const auto hello = greet(client);
    ASSERT_TRUE(hello && hello->size() >= 4);
    EXPECT_EQ(crcAtEnd(*hello), 0u);
    client.sendMessages({{1}});
    EXPECT_EQ(client.receive(), (Bytes {1}));
}

// Clients get the script as a stock compiled chunk: the stock engine loads it and runs it as it
// runs the source.
TEST(ClientScriptFile, ClientsGetAChunkTheStockEngineRunsAsTheSource)
{
    const std::string source = "function greeting(n) { return \"hello \" $ n; }\n"
                               "x = 0; x = x || 7; println(greeting(2 + 3), \" \", x);\n";
    auto server = ServerProcess::startInTempDir(SampleWorld,
        [&](const fs::path& dir) { std::ofstream(dir / "clientscript.sgs", std::ios::trunc) << source; });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    TestClient client(GamePort);
    ASSERT_TRUE(greet(client));
    client.sendMessages({{1}});
    const auto script = client.receive();
    ASSERT_TRUE(script && script->size() > 1);
    const std::string chunk(script->begin() + 1, script->end());
    EXPECT_TRUE(isStockChunk(chunk));
    SKIP_OR_FAIL_WITHOUT_STOCK_VM();
    const StockVmRun run = runOnStockVm(chunk);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "hello 5 7\n");
    EXPECT_EQ(run.out, runOnStockVm(source).out);
}
