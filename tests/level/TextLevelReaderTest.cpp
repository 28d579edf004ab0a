/*
 * Checks how a level reads its text format: each fixture test prepends the magic line QLEVNW01,
 * reads into a fresh level named start on a host that searches the sample world, then inspects
 * tile layers, links, signs, the chest and baddy lists in the level's script file data, and
 * pending NPC records. The host helpers fileValue and fileListSize reach into that file data. One
 * test checks the image size reader and its process-wide cache, and the last loads a real sample
 * level from disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "level/ImageSize.h"
#include "level/Level.h"
#include "level/LevelLink.h"
#include "level/Overworld.h"
#include "level/Sign.h"
#include "level/Tilemap.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

const std::string SampleWorld = std::string(BRIVELL_SOURCE_DIR) + "/sample/world";

struct TextLevel : ::testing::Test {
    TextLevel() { host.resources.addSearchDirectory(SampleWorld); }

    // Reads the magic line and the given lines into a new level named start.
    Level& read(std::vector<std::string> lines, bool expected = true)
    {
        lines.insert(lines.begin(), "QLEVNW01");
        // Each call replaces the previous level named start, so a reference from an earlier read
        // must not be used after the next read.
        Level& level = host.addLevel("start");
        EXPECT_EQ(level.readTextLevel(lines), expected);
        return level;
    }

    TestLevelHost host;
};

} // namespace

TEST_F(TextLevel, MagicLineMustMatchExactly)
{
    // Refused in turn: no lines at all, a trailing space, another version number and an empty
    // first line.
    const std::vector<std::vector<std::string>> refused = {{}, {"QLEVNW01 "}, {"QLEVNW02"}, {""}};
    for (const auto& lines : refused) {
        Level& level = host.addLevel("refused");
        EXPECT_FALSE(level.readTextLevel(lines));
        // 256 is the width before any reading, so a refused magic line leaves the level untouched,
        // while a good one sets 1024.
        EXPECT_EQ(level.getWidth(), 256); // unchanged
    }
    Level& level = read({});
    EXPECT_EQ(level.getWidth(), 1024);
    EXPECT_EQ(level.getHeight(), 1024);
    EXPECT_EQ(level.getTilesetImage().text(), "pics1.png");
}

TEST_F(TextLevel, WithoutTheTilesetTheReaderFailsAfterSizing)
{
    // The width of 1024 shows that sizing ran before the tileset lookup failed, and no layer was
    // made.
    TestLevelHost bare; // no search directory: "pics1.json" cannot be had
    Level& level = bare.addLevel("start");
    EXPECT_FALSE(level.readTextLevel({"QLEVNW01", "BOARD 0 0 1 0 AA"}));
    EXPECT_EQ(level.getWidth(), 1024);
    EXPECT_EQ(level.getLayer(0), nullptr);
}

TEST_F(TextLevel, BoardLinesAreRangeCheckedButMakeTheirLayer)
{
    struct Case {
        const char* line;
        uint32_t layer;
        bool layerMade;
        int32_t writtenColumn; // -1: nothing written
        uint32_t row;
    };
    // Fields are x, y, width, layer and tile text; a rejected line still creates its layer when
    // the index fits one byte, and the accepted case 63 63 1 7 writes only column 63, row 63 of
    // layer 7.
    const Case cases[] = {
        {"BOARD 60 0 5 0 AAAAAAAAAA", 0, true, -1, 0}, // 60 + 5 > 64
        {"BOARD -1 0 2 0 AAAA", 0, true, -1, 0}, // -1 is above 63 as unsigned
        {"BOARD 0 64 1 0 AA", 0, true, -1, 0},
        {"BOARD 0 0 3 0 AAAA", 0, true, -1, 0}, // fewer tile characters than 2 x width
        {"BOARD 0 0 0 0 AAAA", 0, true, -1, 0},
        {"BOARD 1 0 -2147483648 0 AAAA", 0, true, -1, 0}, // no wrap round of x + width
        {"BOARD 63 63 1 7 AA", 7, true, 63, 63}, {"BOARD 0 0 1 255 AA", 255, true, 0, 0},
        {"BOARD 0 0 1 256 AA", 256, false, -1, 0}, // index outside one byte: ignored
        {"BOARD 0 0 1 -1 AA", 0xFFFFFFFF, false, -1, 0}, {"BOARD 0 0 1 0", 0, false, -1, 0}, // too few words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Level& level = read({c.line});
        const Tilemap* layer = level.getLayer(c.layer);
        // ASSERT ends the whole test on a mismatch, because the checks after it need the layer.
        ASSERT_EQ(layer != nullptr, c.layerMade);
        if (!layer)
            continue;
        size_t written = 0;
        // Counts the tiles that are not empty; an accepted line of width one writes exactly one.
        for (uint32_t tile : layer->getTiles())
            written += tile != TILE_EMPTY;
        EXPECT_EQ(written, c.writtenColumn < 0 ? 0u : 1u);
        if (c.writtenColumn >= 0) {
            // The pair AA stores the tile value 0.
            EXPECT_EQ(layer->getTile(uint32_t(c.writtenColumn), c.row), 0u);
        }
    }
}

TEST_F(TextLevel, TilePairsAddressEightBlocksOfTheTileset)
{
    struct Case {
        const char* pair;
        uint32_t tile;
    };
    // With A to Z, a to z, 0 to 9, + and / standing for 0 to 63, a pair gives t = 64 x first +
    // second, and the expected values follow column = t / 512 x 16 + t % 16 and row = t % 512 /
    // 16; for example, // gives t = 4095, column 127, row 31, and gA gives t = 2048, column 64,
    // row 0.
    const Case cases[] = {
        {"AA", makeTileValue(0, 0, 0)},
        {"AB", makeTileValue(1, 0, 0)},
        {"BA", makeTileValue(0, 4, 0)},
        {"gA", makeTileValue(64, 0, 0)},
        {"!A", makeTileValue(0, 1020, 0)}, // t = -64: row -4
        {"AR", makeTileValue(1, 1, 3)}, // the tileset gives column 1, row 1 type 3
        {"//", makeTileValue(127, 31, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        Level& level = read({std::string("BOARD 5 9 1 0 ") + c.pair});
        // Each pair is written to column 5, row 9 of layer 0.
        EXPECT_EQ(level.getLayer(0)->getTile(5, 9), c.tile);
    }
}

TEST_F(TextLevel, EdgeLinksLeadOffStandaloneLevelsOnly)
{
    struct Case {
        const char* line;
        bool edge;
    };
    // In these cases a link counts as an edge when it lies one tile thick along the outermost row
    // or column and is at least four tiles long, so 0 10 1 5 is one, while 0 10 1 3 and 1 10 1 5
    // are not.
    const Case cases[] = {
        {"LINK level2.nw 0 10 1 5 playerx 20", true},
        {"LINK a 63 0 1 4 0 0", true},
        {"LINK a 5 0 4 1 0 0", true},
        {"LINK a 5 63 10 1 0 0", true},
        {"LINK a 0 10 1 3 0 0", false},
        {"LINK a 1 10 1 5 0 0", false},
        {"LINK a 0 10 2 5 0 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Level& level = read({c.line});
        ASSERT_EQ(level.getLinks().size(), 1u);
        EXPECT_EQ(level.getLinks()[0]->isEdge(), c.edge);

        // A level placed in an overworld drops edge links while reading, so the same line leaves
        // no link there.
        Overworld world(&host, "world");
        Level& placed = host.addLevel("placed");
        placed.placeInOverworld(&world, 2048, 1024);
        ASSERT_TRUE(placed.readTextLevel({"QLEVNW01", c.line}));
        EXPECT_EQ(placed.getLinks().size(), c.edge ? 0u : 1u);
        // world is destroyed at the end of each loop pass, so the placed level is erased first to
        // keep it from outliving its world.
        host.levels.erase("placed"); // before its world map goes
    }
    Level& level = read({"LINK level2.nw 3 10 2 5 playerx 20"});
    const LevelLink& link = *level.getLinks()[0];
    EXPECT_EQ(link.destinationLevel.text(), "level2.nw");
    EXPECT_EQ(link.destinationX.text(), "playerx");
    EXPECT_EQ(link.destinationY.text(), "20");
    // Tile units are multiplied by 16: x 3 gives 48, y 10 gives 160, width 2 gives 32 and height 5
    // gives 80.
    EXPECT_DOUBLE_EQ(link.getX(), 48);
    EXPECT_DOUBLE_EQ(link.getY(), 160);
    EXPECT_EQ(link.getWidth(), 32);
    EXPECT_EQ(link.getHeight(), 80);
    std::vector<StaticLevelEntity*> found;
    // The 4 by 4 query at 50, 170 lies inside the link's 48..80 by 160..240 area, so the static
    // grid must return it.
    level.getStaticGrid()->queryIntoList(Rectangle(50, 170, 4, 4), true, found, isLevelLink, nullptr);
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(TextLevel, ChestsAndBaddiesGoToTheFileData)
{
    // Chest fields are x, y, item and sign index in tiles; baddy fields are x, y and type,
    // followed by up to three verse lines ended by BADDYEND.
    Level& level = read({"CHEST 10 20 sword 3", "CHEST -1 2.5 bomb x", "BADDY 1.5 2 7", "Halt!", "BADDYEND",
        "BADDY 0 0 1", "a", "b", "c", "d"});
    EXPECT_EQ(host.fileListSize(level, "chests"), 2);
    // The key joins the level name with the pixel position: 10 and 20 tiles become 160 and 320.
    EXPECT_EQ(host.fileValue(level, "chests", 0, "key").text, "start:160:320");
    const auto x = host.fileValue(level, "chests", 0, "x");
    EXPECT_EQ(x.type, uint32_t(SGS_VT_REAL));
    EXPECT_DOUBLE_EQ(x.real, 160.0);
    EXPECT_DOUBLE_EQ(host.fileValue(level, "chests", 0, "y").real, 320.0);
    EXPECT_EQ(host.fileValue(level, "chests", 0, "item").text, "sword");
    const auto sign = host.fileValue(level, "chests", 0, "signIndex");
    EXPECT_EQ(sign.type, uint32_t(SGS_VT_INT));
    EXPECT_EQ(sign.real, 3);
    // -1 and 2.5 tiles become -16 and 40 pixels, and a sign index that is not a number gives 0.
    EXPECT_EQ(host.fileValue(level, "chests", 1, "key").text, "start:-16:32");
    EXPECT_DOUBLE_EQ(host.fileValue(level, "chests", 1, "y").real, 40.0);
    EXPECT_EQ(host.fileValue(level, "chests", 1, "signIndex").real, 0);

    EXPECT_EQ(host.fileListSize(level, "baddies"), 2);
    // 1.5 tiles become 24 pixels, while the type stays text.
    EXPECT_DOUBLE_EQ(host.fileValue(level, "baddies", 0, "x").real, 24.0);
    EXPECT_EQ(host.fileValue(level, "baddies", 0, "type").text, "7");
    EXPECT_EQ(host.fileValue(level, "baddies", 0, "verse1").text, "Halt!");
    // Missing verses are stored as empty strings, not as null.
    EXPECT_EQ(host.fileValue(level, "baddies", 0, "verse2").type, uint32_t(SGS_VT_STRING));
    EXPECT_EQ(host.fileValue(level, "baddies", 0, "verse3").text, "");
    // A block whose end never comes runs to the end of the file; lines past the third are ignored.
    EXPECT_EQ(host.fileValue(level, "baddies", 1, "verse3").text, "c");

    Level& plain = read({});
    EXPECT_EQ(host.fileListSize(plain, "chests"), -1); // made only by a first CHEST line
}

TEST_F(TextLevel, SignTextsKeepTheirLinesAndLetters)
{
    // SIGN takes x and y in tiles and then text lines up to SIGNEND; SIGN 5 has too few words and
    // yields no sign.
    Level& level = read({"SIGN 1 2", "Hello", "", "World  ", "SIGNEND", "SIGN 0 0", "", "", "SIGNEND",
        "SIGN 3 4", "Caf\xC3\xA9", "SIGNEND", "SIGN 5", "not a sign"});
    ASSERT_EQ(level.getSigns().size(), 3u);
    // Empty lines inside the text are kept, and trailing blanks are cut, so World followed by two
    // spaces ends as World.
    EXPECT_EQ(level.getSigns()[0]->text, "Hello\n\nWorld");
    EXPECT_EQ(level.getSigns()[1]->text, "\n\n");
    EXPECT_EQ(level.getSigns()[2]->text, "Caf\xC3\xA9"); // bytes from 0x80 are letters, not blanks
    // 1 and 2 tiles give 16 and 32 pixels, and the sign is 32 by 16 pixels.
    EXPECT_DOUBLE_EQ(level.getSigns()[0]->getX(), 16);
    EXPECT_DOUBLE_EQ(level.getSigns()[0]->getY(), 32);
    EXPECT_EQ(level.getSigns()[0]->getWidth(), 32);
    EXPECT_EQ(level.getSigns()[0]->getHeight(), 16);
    EXPECT_EQ(level.getSigns()[2]->getKind(), ENTITY_KIND_SIGN);
    EXPECT_FALSE(isLevelLink(level.getSigns()[2].get()));
}

TEST_F(TextLevel, NpcBlocksBecomePendingRecords)
{
    // NPC takes an image (with - for none), x and y in tiles, then code lines up to NPCEND; 12.5
    // and 3 tiles give 200 and 48.
    Level& level
        = read({"NPC - 12.5 3", "this.x = 1;", "NPCEND", "NPC door.png 1 1", "NPCEND", "NPC door.png 2 2",
            "//object \"Gate\"", "NPCEND", "NPC door.gif 0 0", "NPCEND", "NPC doors.png 0 0", "NPCEND"});
    const auto& records = level.getPendingObjects();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].image, "");
    EXPECT_DOUBLE_EQ(records[0].x, 200);
    EXPECT_DOUBLE_EQ(records[0].y, 48);
    // Each code line is kept with a newline after it.
    EXPECT_EQ(records[0].code, "this.x = 1;\n");
    EXPECT_EQ(records[0].className, "");
    EXPECT_EQ(records[0].hasClassName, 0);
    EXPECT_EQ(records[0].isLocal, 0);
    // The images door.png and door.gif give the class Door, even where the code names another with
    // //object, while doors.png gives none.
    for (size_t i : {1u, 2u, 3u}) {
        EXPECT_EQ(records[i].className, "Door");
        EXPECT_EQ(records[i].hasClassName, 1);
    }
    EXPECT_EQ(records[1].width, 32u); // measured from the sample world's door.png
    EXPECT_EQ(records[1].height, 16u);
    EXPECT_EQ(records[3].width, 0u); // door.gif does not exist
    EXPECT_EQ(records[4].className, "");
}

// Writes crafted headers, then checks that sizes come from the header alone, that results are
// cached by file name, and that a missing file is not cached; the cache behind imageSizeCache is
// shared by the whole process.
TEST(ImageSize, MeasuresPngAndGifHeadersAndCachesExactly)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "image-size-test";
    std::filesystem::create_directories(dir);
    const auto write
        = [&](const char* name, std::string bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; };
    // 40000 x 70000: too large for 16 bits each.
    write("wide.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x9c\x40\0\x01\x11\x70", 24));
    // wide.png stores its size as two 32-bit big-endian values after IHDR, 0x9C40 and 0x11170, and
    // the GIF signature is followed by 16-bit little-endian values, 0x0120 = 288 and 0x0010 = 16.
    write("small.gif", std::string("GIF89a\x20\x01\x10\0", 10));
    // short.png ends before its size fields and a BMP is not a format read here, so both give 0 by
    // 0.
    write("short.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    write("other.bmp", "BM");
    ResourceManager resources;
    resources.addSearchDirectory(dir.string());
    struct Case {
        const char* name;
        ImageSize size;
    };
    const Case cases[] = {
        {"wide.png", {40000, 70000}},
        {"small.gif", {288, 16}},
        {"short.png", {0, 0}},
        {"other.bmp", {0, 0}},
        {"missing.png", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getImageSize(resources, c.name), c.size);
        EXPECT_EQ(getImageSize(resources, c.name), c.size); // the second time from the cache
    }
    EXPECT_TRUE(imageSizeCache().contains("short.png")); // failures are remembered
    EXPECT_FALSE(imageSizeCache().contains("missing.png"));
    // With the files gone, wide.png is still answered, which shows that successful sizes are
    // cached too.
    std::filesystem::remove(dir / "short.png");
    std::filesystem::remove(dir / "wide.png");
    EXPECT_EQ(getImageSize(resources, "wide.png"), (ImageSize {40000, 70000})); // without the disk
}

TEST_F(TextLevel, SampleVillageLoads)
{
    // Loading reads the file from its path and moves the level to the loaded state; the checks
    // below pin the contents of the sample file.
    Level& level = host.addLevel("village.nw");
    level.setFilePath(SampleWorld + "/village.nw");
    ASSERT_TRUE(level.load());
    EXPECT_EQ(level.getState(), LEVEL_STATE_LOADED);
    ASSERT_NE(level.getLayer(0), nullptr);
    ASSERT_NE(level.getLayer(1), nullptr);
    EXPECT_EQ(level.getLayers().size(), 2u);
    EXPECT_EQ(level.getLayer(0)->getTile(12, 50), makeTileValue(1, 1, 3)); // water
    EXPECT_EQ(level.getLayer(1)->getTile(21, 11), makeTileValue(2, 1, 0));
    EXPECT_EQ(level.getLayer(1)->getTile(0, 0), TILE_EMPTY);
    EXPECT_EQ(level.getSigns().size(), 2u);
    EXPECT_EQ(level.getSigns()[0]->text, "Welcome to the village.\n\nThe house lies to the south.");
    ASSERT_EQ(level.getLinks().size(), 2u);
    EXPECT_EQ(level.getLinks()[0]->destinationLevel.text(), "house.lvl");
    EXPECT_TRUE(level.getLinks()[1]->isEdge());
    EXPECT_EQ(host.fileListSize(level, "chests"), 2);
    EXPECT_EQ(host.fileValue(level, "chests", 1, "item").text, "bomb");
    EXPECT_EQ(host.fileValue(level, "baddies", 0, "verse2").text, "You will not pass!");
    ASSERT_EQ(level.getPendingObjects().size(), 3u);
    EXPECT_EQ(level.getPendingObjects()[0].className, "Door");
    EXPECT_EQ(level.getPendingObjects()[1].code, "//object \"Guard\"\n");
    EXPECT_EQ(level.getPendingObjects()[2].code, "//object \"chest\"\n");
}
