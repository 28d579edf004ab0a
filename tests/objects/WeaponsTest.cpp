/*
 * Tests a player's weapons, which are held script objects built from an NPC class file. It checks
 * how the holder adds them, how firing calls the class's server code, how deleting one changes the
 * holder's list, and where a weapon's property changes are sent. Each test works in its own
 * temporary directory, made the working directory, holding world/npcs/Rod.npc, whose server code
 * appends to a script global log. SetUp adds the holder player to a watched level and exposes it
 * to scripts as holder. TearDown clears that global before removing the player, and leaves the
 * directory before deleting it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "engine/NpcClass.h"
#include "objects/PlayerClientServer.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/level/TestLevelHost.h"
#include "tests/objects/TestNetWorld.h"

using namespace Brivell;

namespace {

class Holder : public PlayerClientServer {
public:
    using PlayerClientServer::PlayerClientServer;
    // Lets the tests build a PlayerClientServer; its update does nothing and returns false.
    bool update(double) override { return false; }
};

// A world folder with the weapon class Rod as the working directory, a server engine and a
// player in a level that somebody watches.
class Weapons : public ::testing::Test {
protected:
    class Engine : public TestNetEngine {
    public:
        // Runs init as the engine is built, before SetUp asks it for its script engine.
        Engine() { init(); }
    };

    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep parallel processes and separate tests in separate
        // folders.
        directory = std::filesystem::temp_directory_path()
            / ("weapons-" + std::to_string(getpid()) + "-" + test->name());
        std::filesystem::create_directories(directory / "world" / "npcs");
        previous = std::filesystem::current_path();
        // The class name passed to addWeapon is resolved against this working directory, as the
        // Missing and ../ cases below show.
        std::filesystem::current_path(directory);
        // The class gives the weapon name "Fire Rod" and a 16 x 24 shape, which the first test
        // checks; its handler logs "fired", the type of p and whether p is the holder.
        std::ofstream(directory / "world" / "npcs" / "Rod.npc")
            << "NPC001\nWEAPONNAME Fire Rod\nSHAPE 16 24\nSERVERCODE\n"
               "function onWeaponFired(p) { log.push(\"fired\", typeof(p), p === holder); }\nSERVERCODEEND\n";
        sgs_Context* C = engine.getScriptEngine();
        (void)sgs_ExecString(C, "global log = [];");
        level = &host.addLevel("field");
        // One watching player keeps the level watched, which the weapon property test relies on.
        level->setWatchingPlayers(1);
        holder = new Holder(nullptr, 0, 0);
        holder->setLevel(level);
        ASSERT_TRUE(engine.addEntity(holder, false));
        sgs_SetGlobalByName(C, "holder", holder->getScriptObject());
    }
    void TearDown() override
    {
        // Nulls the global first, so scripts no longer refer to the player when it is removed and
        // deleted.
        sgs_SetGlobalByName(engine.getScriptEngine(), "holder", sgs_MakeNull());
        engine.removeEntity(holder);
        engine.deleteRemovedEntities();
        // Leaves the folder before removing it, so it is no longer the working directory.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
    }
    std::string log() { return globalText(engine.getScriptEngine(), "log"); }

    TestLevelHost host;
    Engine engine;
    RecordingRelay relay;
    Level* level = nullptr;
    PlayerClientServer* holder = nullptr;
    std::filesystem::path directory;
    std::filesystem::path previous;
};

} // namespace

TEST_F(Weapons, AddedWeaponIsAHeldObjectOfItsClass)
{
    IWeapon* rod = holder->addWeapon(HashedString("Rod"));
    ASSERT_NE(rod, nullptr);
    auto& object = static_cast<ScriptableLevelObject&>(rod->getWeaponEntity());
    EXPECT_TRUE(object.hasFlags(ENTITY_STATUS_HELD));
    EXPECT_EQ(rod->getWeaponName(), "Fire Rod");
    EXPECT_EQ(rod->getWeaponClass()->getName().text(), "Rod");
    EXPECT_EQ(object.getWidth(), 16);
    EXPECT_EQ(object.getHeight(), 24);
    EXPECT_EQ(object.getLevel(), level); // its holder's
    // A second copy of the same class is accepted and gets the next index, 1.
    EXPECT_EQ(holder->addWeapon(HashedString("Rod"))->getWeaponIndex(), 1);

    // Captures stdout to hide what the refused additions print.
    testing::internal::CaptureStdout();
    EXPECT_EQ(holder->addWeapon(HashedString("Missing")), nullptr);
    // A name that climbs out of the npcs folder is refused, even though it reaches the same file.
    EXPECT_EQ(holder->addWeapon(HashedString("../world/npcs/Rod")), nullptr);
    testing::internal::GetCapturedStdout();
    // Only the two Rod additions counted.
    EXPECT_EQ(holder->getWeaponCount(), 2);
}

TEST_F(Weapons, FiringCallsTheClassWithTheHolder)
{
    ASSERT_NE(holder->addWeapon(HashedString("Rod")), nullptr);
    engine.updateEntities(1.0); // the weapon enters the world
    holder->onWeaponFired(0);
    holder->onWeaponFired(1); // no such weapon
    holder->onWeaponFired(-1);
    // Only index 0 exists, so a single entry is logged; p is the holder, of script type Player.
    EXPECT_EQ(log(), "[fired,Player,true]");
}

// A deleted weapon leaves its holder's list; the one behind it keeps the index clients know.
TEST_F(Weapons, DeletedWeaponLeavesTheList)
{
    IWeapon* first = holder->addWeapon(HashedString("Rod"));
    IWeapon* second = holder->addWeapon(HashedString("Rod"));
    engine.updateEntities(1.0);
    engine.removeEntity(&first->getWeaponEntity());
    engine.deleteRemovedEntities();
    EXPECT_EQ(holder->getWeaponCount(), 1);
    EXPECT_EQ(holder->getWeapon(0), second);
    // The surviving weapon moves to position 0 in the list but keeps index 1.
    EXPECT_EQ(second->getWeaponIndex(), 1);
}

// A weapon's changes go to its holder alone, and it stays awake while its holder's level is watched.
TEST_F(Weapons, WeaponPropertiesGoToTheHolderOnly)
{
    IWeapon* rod = holder->addWeapon(HashedString("Rod"));
    engine.updateEntities(1.0);
    auto& object = static_cast<ScriptableLevelObject&>(rod->getWeaponEntity());
    object.setTimer(HashedString("$sx"), 1000);
    // Setting the image marks a property change that the next update sends.
    object.setImage(HashedString("rod.png"));
    relay.sent.clear();
    EXPECT_TRUE(object.update(1.0));
    ASSERT_EQ(relay.sent.size(), 1u);
    // Although a player watches the level, the only packet goes to the holder.
    EXPECT_EQ(relay.sent[0].to, holder);
    EXPECT_EQ(relay.sent[0].bytes[0], SERVER_PACKET_PROPERTIES);
    EXPECT_FALSE(object.hasFlags(ENTITY_STATUS_ASLEEP));
    EXPECT_DOUBLE_EQ(object.getTimer(HashedString("$sx")), 1000); // a held object's timers stand still
}
