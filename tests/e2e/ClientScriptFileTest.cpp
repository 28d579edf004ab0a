#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <zlib.h>

#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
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
