#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "level/Overworld.h"
#include "tests/engine/WarpWorld.h"

using namespace Brivell;

namespace {

struct LevelLoading : ::testing::Test {
    MessageLog log;
    WarpEngine engine;
};

} // namespace

TEST_F(LevelLoading, LevelWithoutFileFailsOnceAndIsKept)
{
    testing::internal::CaptureStdout();
    Level* level = engine.getLevel("nowhere.nw", {}, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "PATH: \nLevel nowhere.nw cannot be read: no file of that name in the world's folders\n");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getState(), LEVEL_STATE_FAILED);

    testing::internal::CaptureStdout();
    EXPECT_EQ(engine.getLevel("nowhere.nw", {}, true), level);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(level->getState(), LEVEL_STATE_FAILED);
}

// A level's file that is there but cannot be opened now (no descriptor left, say; here a folder
// in its place) does not leave the level empty for the run: its next use reads it.
TEST_F(LevelLoading, LevelThatCannotBeOpenedNowIsReadAtItsNextUse)
{
    const std::string path = engine.folder + "/later.nw";
    std::filesystem::create_directory(path);
    testing::internal::CaptureStdout();
    Level* level = engine.getLevel("later.nw", path, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "PATH: " + path
            + "\nLevel later.nw cannot be read now: Is a directory; it is read again when next used\n");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getState(), LEVEL_STATE_NEW);

    std::filesystem::remove(path);
    std::filesystem::copy_file(BRIVELL_SOURCE_DIR "/sample/world/level13.nw", path);
    EXPECT_EQ(engine.getLevel("later.nw", {}, true), level);
    EXPECT_EQ(level->getState(), LEVEL_STATE_READY);
    EXPECT_NE(level->getLayer(0), nullptr);
}

TEST_F(LevelLoading, LevelIsReadOnFirstUseAndMadeReady)
{
    Level* unread = engine.getLevel("level13.nw", {}, false);
    EXPECT_EQ(unread->getState(), LEVEL_STATE_NEW);
    // A later call brings the stored level up, whatever its load argument says.
    EXPECT_EQ(engine.getLevel("level13.nw", {}, false), unread);
    EXPECT_EQ(unread->getState(), LEVEL_STATE_READY);
    EXPECT_NE(unread->getLayer(0), nullptr);

    Level* json = engine.getLevel("house.lvl", {}, true);
    EXPECT_EQ(json->getState(), LEVEL_STATE_READY);
    EXPECT_EQ(engine.findLevel("house.lvl"), json);
}

// A name a client makes up stores, prints and loads nothing; a file the cache finds is read.
TEST_F(LevelLoading, ClientNamedLevelsNeedAFile)
{
    testing::internal::CaptureStdout();
    for (const char* name :
        {"made-up.nw", "../serverConfig.json", "", "a.qmap", "./village.nw", ".//village.nw", "/village.nw",
            "village.nw/", "world/./village.nw", "world//village.nw", "world/npcs/../village.nw"})
        EXPECT_EQ(engine.getLevelForClient(name), nullptr) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(engine.levelCount(), 0u);

    Level* village = engine.getLevelForClient("village.nw");
    ASSERT_NE(village, nullptr);
    EXPECT_EQ(village->getState(), LEVEL_STATE_READY);
    EXPECT_EQ(engine.getLevelForClient("village.nw"), village);
    // Other spellings of a level that exists are refused too: one file, one level.
    EXPECT_EQ(engine.getLevelForClient("./village.nw"), nullptr);
    EXPECT_EQ(engine.levelCount(), 1u);

    // A level that exists already is given as it is, failed or not.
    Level* failed = engine.getLevel("gone.nw", {}, true);
    EXPECT_EQ(engine.getLevelForClient("gone.nw"), failed);
}

// The working directory holds the configuration, scripts and accounts: a client never reads a
// level from there, nor names a world file a second way through "world/"; scripts still find
// their files there.
TEST_F(LevelLoading, ClientNamedLevelsComeFromTheWorldFoldersOnly)
{
    const std::string name = "cwd-level-" + std::to_string(getpid()) + ".nw";
    std::filesystem::copy_file(BRIVELL_SOURCE_DIR "/sample/world/level13.nw", name);
    engine.writeFile("inside.nw", "");
    testing::internal::CaptureStdout();
    for (const std::string& refused : {name, std::string("world/level13.nw"), std::string("world/inside.nw")})
        EXPECT_EQ(engine.getLevelForClient(refused), nullptr) << refused;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(engine.levelCount(), 0u);
    EXPECT_NE(engine.getLevelForClient("inside.nw"), nullptr);

    Level* scripts = engine.getLevel(name, {}, true);
    std::filesystem::remove(name);
    EXPECT_EQ(scripts->getState(), LEVEL_STATE_READY);
}

TEST_F(LevelLoading, WorldMapLoadsOnceAndPlacesItsLevelsUnread)
{
    Overworld* islands = engine.loadOverworld("islands.qmap", {});
    ASSERT_NE(islands, nullptr);
    EXPECT_TRUE(islands->isLoaded());
    EXPECT_EQ(engine.loadOverworld("islands.qmap", {}), islands);
    Level* second = engine.findLevel("island2.nw");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getState(), LEVEL_STATE_NEW);
    EXPECT_EQ(second->getX(), 1024);
    EXPECT_EQ(second->getOverworld(), islands);

    engine.ensureLevelLoaded(*second);
    EXPECT_EQ(second->getState(), LEVEL_STATE_READY);
    EXPECT_EQ(second->getX(), 1024); // read in place
}

TEST_F(LevelLoading, MissingWorldMapStaysEmptyUnreadableOneIsTriedAgain)
{
    Overworld* missing = engine.loadOverworld("missing.qmap", {});
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(engine.loadOverworld("missing.qmap", {}), missing);

    EXPECT_EQ(engine.loadOverworld("later.qmap", engine.folder + "/later.qmap"), nullptr);
    engine.writeFile("later.qmap", "WORLDMAP\nWIDTH 1\nHEIGHT 1\nLEVELNAMES\nlater.nw\nLEVELNAMESEND\n");
    Overworld* later = engine.loadOverworld("later.qmap", {});
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->isLoaded());
    EXPECT_EQ(later->getPath(), engine.folder + "/later.qmap");
    EXPECT_NE(engine.findLevel("later.nw"), nullptr);
}

TEST_F(LevelLoading, ScriptLoadsWorldMapAndGetsItsArgumentBack)
{
    engine.define("global result = loadOverworld(\"islands.qmap\");");
    EXPECT_EQ(engine.global("result"), "islands.qmap");
    EXPECT_NE(engine.findLevel("island1.nw"), nullptr);
    engine.define("global other = loadOverworld(\"none.qmap\");");
    EXPECT_EQ(engine.global("other"), "none.qmap");
}
