#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/StockVm.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t LevelMessage = 4;
constexpr uint8_t ClassMessage = 14;
constexpr uint8_t CreateMessage = 16;
constexpr uint8_t WeaponAddedMessage = 18;
constexpr uint8_t WeaponFiredMessage = 9;
constexpr uint8_t ObjectEventMessage = 11;

// The class name of a message 14 in its class form.
std::string classNameOf(const Bytes& message)
{
    return message.size() < 2 ? "" : std::string(message.begin() + 2, message.begin() + 2 + message.at(1));
}

// The server (its standard error joined to the console) on a copy of the sample whose account
// "hero" stands in the square holding a fire rod; prepare may change the copy further.
std::unique_ptr<ServerProcess> startSquare(
    const FakeAccountService& service, const std::function<void(const fs::path&)>& prepare = {})
{
    return ServerProcess::startInTempDir(SampleWorld,
        [&](const fs::path& dir) {
            writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
            std::ofstream(dir / "accounts" / "hero.json")
                << R"({"type": "playerProperties", "version": "1.0", "level": "square.nw", "x": 100, "y": 100,)"
                << R"( "inventory": [{"class": "firerod", "saveVars": {"charges": 3}}]})";
            if (prepare)
                prepare(dir);
        },
        {"sh", "-c", "exec \"$@\" 2>&1", "sh"});
}

// The client code of a message 14 in its class form (text8 class, u8 image-part flag [4 x u16],
// text24 code).
std::string classCodeOf(const Bytes& message)
{
    size_t at = 2 + message.at(1);
    at += message.at(at) ? 9 : 1;
    const size_t size = u24At(message, at);
    return std::string(message.begin() + long(at + 3), message.begin() + long(at + 3 + size));
}

} // namespace

TEST(Npcs, LevelObjectsClassesAndEventsReachTheClient)
{
    FakeAccountService service;
    auto server = startSquare(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto hero = joinGame("hero", "Hero");
    ASSERT_TRUE(hero) << server->console().output();
    const std::vector<Bytes> messages = receivedSinceLogin(*hero);

    // Every class once, before what needs it: the local object's before the level.
    std::vector<std::string> classes;
    for (const Bytes& m : ofType(messages, ClassMessage))
        classes.push_back(classNameOf(m));
    std::sort(classes.begin(), classes.end());
    ASSERT_EQ(classes.size(), 4u) << ::testing::PrintToString(classes);
    EXPECT_EQ(classes[1].rfind("__Npc", 0), 0u); // made from its own code
    classes.erase(classes.begin() + 1);
    EXPECT_EQ(classes, (std::vector<std::string> {"Door", "firerod", "greeter"}));
    const long level = findMessage(messages, LevelMessage, "square.nw");
    ASSERT_GE(level, 0);
    EXPECT_LT(findMessage(messages, ClassMessage, "Door"), level);
    EXPECT_TRUE(containsText(messages[size_t(level)], "Door")); // the local record

    // Creation data of the class object and of the inline one, each after its class.
    const long greeter = findMessage(messages, CreateMessage, "greeter");
    const long inline_ = findMessage(messages, CreateMessage, "__Npc");
    ASSERT_GE(greeter, 0);
    ASSERT_GE(inline_, 0);
    EXPECT_LT(findMessage(messages, ClassMessage, "greeter"), greeter);
    EXPECT_LT(findMessage(messages, ClassMessage, "__Npc"), inline_);

    // The weapon from the account, after its class, then fired.
    const long weapon = findMessage(messages, WeaponAddedMessage, "Fire Rod");
    ASSERT_GE(weapon, 0);
    EXPECT_LT(findMessage(messages, ClassMessage, "firerod"), weapon);
    ByteBuffer fire(WeaponFiredMessage);
    fire.writeU8(2);
    fire.writeU16(0);
    // A client-side trigger on the greeter, named by its network id.
    ByteBuffer trigger(ObjectEventMessage);
    trigger.writeU8(0);
    trigger.writeU24(u24At(messages[size_t(greeter)], 2));
    trigger.writeString("onTrigger", 1);
    trigger.writeU8(0);
    hero->client->sendMessages({Bytes(fire.data(), fire.data() + fire.size()),
        Bytes(trigger.data(), trigger.data() + trigger.size())});

    ChildProcess& console = server->console();
    EXPECT_TRUE(console.waitForOutput("greeter: created"));
    EXPECT_TRUE(console.waitForOutput("inline: created"));
    EXPECT_TRUE(console.waitForOutput("greeter: a player entered"));
    EXPECT_TRUE(console.waitForOutput("fire rod: fired")) << console.output();
    EXPECT_TRUE(console.waitForOutput("greeter: triggered")) << console.output();
    hero.reset(); // leaving the level
    EXPECT_TRUE(console.waitForOutput("greeter: a player left")) << console.output();
    // The weapon goes back into the account with the save table it was restored with (the saved
    // file, unlike the one written here, lists the flags).
    std::string saved;
    for (int i = 0; i < 100 && saved.find("\"flags\"") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(server->directory() / "accounts" / "hero.json");
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_NE(saved.find("\"flags\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"firerod\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"charges\""), std::string::npos) << saved;
}

// The client code of every class reaches the client as a stock compiled chunk, which the stock
// engine loads and runs (defining the class) without a message.
TEST(Npcs, ClassClientCodeIsAChunkTheStockEngineRuns)
{
    FakeAccountService service;
    auto server = startSquare(service);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto hero = joinGame("hero", "Hero");
    ASSERT_TRUE(hero) << server->console().output();
    const std::vector<Bytes> messages = receivedSinceLogin(*hero);
    std::vector<std::string> chunks;
    for (const Bytes& m : ofType(messages, ClassMessage))
        if (std::string code = classCodeOf(m); !code.empty()) {
            EXPECT_TRUE(isStockChunk(code)) << classNameOf(m);
            chunks.push_back(std::move(code));
        }
    EXPECT_EQ(chunks.size(), 2u); // the greeter's and the fire rod's; the others have none
    SKIP_OR_FAIL_WITHOUT_STOCK_VM();
    for (const std::string& chunk : chunks) {
        const StockVmRun run = runOnStockVm(chunk);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
    }
}

// Server code that does not compile: its error on the console, its objects made without events.
TEST(Npcs, ClassWhoseServerCodeDoesNotCompileMakesObjectsWithoutEvents)
{
    FakeAccountService service;
    auto server = startSquare(service, [](const fs::path& dir) {
        std::ofstream(dir / "world" / "npcs" / "broken.npc")
            << "NPC001\nSERVERCODE\nfunction onPlayerEnters(p) { println(\"broken: entered\"); "
               "\nSERVERCODEEND\n";
        std::ofstream(dir / "world" / "square.nw", std::ios::app)
            << "NPC - 40 40\n//object \"broken\"\nNPCEND\n";
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    auto hero = joinGame("hero", "Hero");
    ASSERT_TRUE(hero) << server->console().output();
    const std::vector<Bytes> messages = receivedSinceLogin(*hero);
    EXPECT_GE(findMessage(messages, CreateMessage, "broken"), 0);
    ChildProcess& console = server->console();
    EXPECT_TRUE(console.waitForOutput("greeter: a player entered"));
    EXPECT_NE(console.output().find("Error"), std::string::npos) << console.output();
    EXPECT_EQ(console.output().find("broken: entered"), std::string::npos);
}
