/*
 * Tests Level::readJsonLevelText on built documents and a full load of the sample house level. The
 * cases cover the header and size checks that refuse a document, level size and tileset image,
 * decodeTileToken, tile layers built from chunks of tokens with the tileset's type applied, and
 * signs, links and pending objects. The sample world folder is added as a resource search path so
 * that tileset names such as pics1.json resolve.
 */
#include <gtest/gtest.h>

#include "level/Level.h"
#include "level/LevelLink.h"
#include "level/Sign.h"
#include "level/Tilemap.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

// BRIVELL_SOURCE_DIR has to be defined by the build as the source root.
const std::string SampleWorld = std::string(BRIVELL_SOURCE_DIR) + "/sample/world";

struct JsonLevel : ::testing::Test {
    JsonLevel() { host.resources.addSearchDirectory(SampleWorld); }

    // A level document with the given members after type and version.
    Level& read(const std::string& members, bool expected = true)
    {
        // The tests keep several results of read alive at once, so each call must give its own
        // level.
        Level& level = host.addLevel("j.lvl");
        const std::string text
            = R"({"type":"level","version":"1.0")" + (members.empty() ? "" : "," + members) + "}";
        EXPECT_EQ(level.readJsonLevelText(text), expected) << text;
        return level;
    }

    TestLevelHost host;
};

// The token of a 32-bit value: six base-64 digits.
std::string tokenOf(uint32_t value)
{
    // Emits the 32 bits as six digits, highest first, with the shift of 30 taking the top two
    // bits; 64 becomes "AAAABA".
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string token;
    for (int shift = 30; shift >= 0; shift -= 6)
        token += alphabet[(value >> shift) & 63];
    return token;
}

} // namespace

TEST_F(JsonLevel, DocumentsAreCheckedBeforeAnythingIsAllocated)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // Member names match without regard to case, but the type value must be "level" exactly and
    // the version must be the string "1.0". A count of 1025 is refused while 1024 by 1024 passes,
    // and 0 columns are allowed, but negative counts, 2000000000 rows and 1e300 are not.
    const Case cases[] = {
        {R"({"type":"level","version":"1.0"})", true},
        {R"({"TYPE":"level","Version":"1.0"})", true},
        {R"({"type":"Level","version":"1.0"})", false},
        {R"({"type":"level","version":"1.00"})", false},
        {R"({"version":"1.0"})", false},
        {R"({"type":"level","version":1.0})", false},
        {R"({"type":"level","version":"1.0")", false},
        {"", false},
        {R"({"type":"level","version":"1.0","hcount":-1})", false},
        {R"({"type":"level","version":"1.0","vcount":-5})", false},
        {R"({"type":"level","version":"1.0","hcount":1025,"vcount":1024})", false},
        {R"({"type":"level","version":"1.0","hcount":1024,"vcount":1024})", true},
        {R"({"type":"level","version":"1.0","hcount":0,"vcount":5})", true},
        {R"({"type":"level","version":"1.0","hcount":0,"vcount":2000000000})", false},
        {R"({"type":"level","version":"1.0","hcount":1e300,"vcount":1e300})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Level& level = host.addLevel("j.lvl");
        EXPECT_EQ(level.readJsonLevelText(c.text), c.accepted);
    }
}

TEST_F(JsonLevel, SizeAndTilesetImage)
{
    Level& plain = read("");
    // Without counts both sides are 16; each count is in tiles of 16, so 4 by 3 gives 64 by 48.
    EXPECT_EQ(plain.getWidth(), 16);
    EXPECT_EQ(plain.getHeight(), 16);
    Level& sized = read(R"("HCount":4,"vcount":3,"hcount":9,"tilesetImage":"mine.png")");
    EXPECT_EQ(sized.getWidth(), 64); // the first of two names wins
    EXPECT_EQ(sized.getHeight(), 48);
    EXPECT_EQ(sized.getTilesetImage().text(), "mine.png");
    Level& named = read(R"("tileset":"pics1.json","tilesetImage":"mine.png")");
    // A tileset found in the search path gives its own image name, pics1.png, over tilesetImage,
    // while an unknown tileset leaves tilesetImage in force.
    EXPECT_EQ(named.getTilesetImage().text(), "pics1.png");
    Level& missing = read(R"("tileset":"nothing.json","tilesetImage":"mine.png")");
    EXPECT_EQ(missing.getTilesetImage().text(), "mine.png");
}

TEST(JsonTileToken, DecodesBase64WithTheLastCharacterLowest)
{
    struct Case {
        const char* token;
        uint32_t value;
    };
    // The last digit is lowest, so "BAAB" is 64^3 + 1 = 262145 and "BA" is 64; the seven-digit
    // "BAAAAAA" puts its only bit at 36 and so cuts to 0, and the empty token is 0.
    const Case cases[] = {
        {"A", 0}, {"BA", 64}, {"BAAB", 262145}, {"/", 63}, {"A!", 0xFFFFFFFF}, {"!A", 0xFFFFFFC0},
        {"BAAAAAA", 0}, {"", 0}, {"D/////", 0xFFFFFFFF}, {"//////", 0xFFFFFFFF}, // bits past 31 are cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(decodeTileToken(c.token), c.value);
    }
}

TEST_F(JsonLevel, LayersChunksAndTileTypes)
{
    // high adds the top four bits to check that they survive decoding.
    const uint32_t typed = (5u << 20) | (1u << 10) | 1; // column 1, row 1, type 5 written in the token
    const uint32_t high = 0xF0000000u | typed;
    // A row holds 64 tiles, so the chunk at column 62 of row 5 fills 62 and 63 from "A" and "BA"
    // and drops its last two tokens. Indexes 256 and -1 are refused, index 3 has no chunks, the
    // second index 4 has an empty chunk list, and the object with no index fills layer 0; the
    // malformed chunks "x" and [2] do not stop the read.
    Level& level = read(R"("hcount":64,"vcount":8,"tileLayers":[)"
                        R"({"index":2,"chunks":[[62,5,"A BA A A"],[-1,0,"BA"],[0,7,"  BAAB  "]]},)"
                        R"({"index":256,"chunks":[[0,0,"B"]]},{"index":-1,"chunks":[[0,0,"B"]]},)"
                        R"({"index":3},{"index":4,"chunks":[[0,0,"B"]]},{"index":4,"chunks":[]},)"
                        R"({"chunks":[[1,1,")"
        + tokenOf(typed) + " " + tokenOf(high) + R"("],"x",[2]]}])");
    const Tilemap* two = level.getLayer(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->getWidthTiles(), 64u);
    // "A" is tile 0, which differs from TILE_EMPTY.
    EXPECT_EQ(two->getTile(62, 5), 0u);
    EXPECT_EQ(two->getTile(63, 5), 64u);
    EXPECT_EQ(two->getTile(0, 6), TILE_EMPTY); // tokens past the row's end are dropped, not wrapped
    EXPECT_EQ(two->getTile(0, 0), TILE_EMPTY); // column -1 lies outside
    // The spaces around the token are skipped, so it lands at column 0.
    EXPECT_EQ(two->getTile(0, 7), 262145u);
    EXPECT_EQ(level.getLayer(256), nullptr);
    EXPECT_EQ(level.getLayer(0xFFFFFFFF), nullptr);
    EXPECT_EQ(level.getLayer(3), nullptr); // no chunks: skipped whole
    EXPECT_EQ(level.getLayer(4)->getTile(0, 0), TILE_EMPTY); // the later object of index 4 wiped it
    EXPECT_EQ(level.getLayer(0)->getTile(1, 1), typed); // no tileset: the token's type stays
    EXPECT_EQ(level.getLayer(0)->getTile(2, 1), high);

    Level& withTileset = read(R"("tileset":"pics1.json","hcount":2,"tileLayers":[{"chunks":[[0,0,")"
        + tokenOf(typed) + " " + tokenOf(high) + R"("]]}])");
    // With pics1.json the type bits become 3, taken from the tileset, while the position and the
    // top four bits stay.
    EXPECT_EQ(withTileset.getLayer(0)->getTile(0, 0), (3u << 20) | (1u << 10) | 1);
    EXPECT_EQ(withTileset.getLayer(0)->getTile(1, 0), 0xF0000000u | (3u << 20) | (1u << 10) | 1);
}

TEST_F(JsonLevel, SignsLinksAndObjects)
{
    // The first object has type levelNPC, not levelNPCv1, and yields no record, as the count of
    // two shows.
    Level& level = read(
        R"("signs":[{"x":8,"y":9,"text":"Hi"},{"x":1,"y":2,"width":32,"height":16,"text":5}],)"
        R"("links":[{"x":0,"y":16,"width":16,"height":80,"nextLevel":"b.nw","nextX":"playerx","nextY":"3"}],)"
        R"("objects":[{"type":"levelNPC","image":"door.png"},)"
        R"({"type":"levelNPCv1","image":"door.png","x":7.3,"y":-2,"code":"//object \"Door\"\n"},)"
        R"({"type":"levelNPCv1"}])");
    ASSERT_EQ(level.getSigns().size(), 2u);
    EXPECT_EQ(level.getSigns()[0]->text, "Hi");
    // A sign given no width or height has both at 0.
    EXPECT_EQ(level.getSigns()[0]->getWidth(), 0);
    EXPECT_EQ(level.getSigns()[0]->getHeight(), 0);
    EXPECT_EQ(level.getSigns()[1]->text, ""); // a number is not a text
    ASSERT_EQ(level.getLinks().size(), 1u);
    const LevelLink& link = *level.getLinks()[0];
    EXPECT_FALSE(link.isEdge()); // never an edge link, whatever its shape
    EXPECT_EQ(link.destinationLevel.text(), "b.nw");
    EXPECT_EQ(link.destinationX.text(), "playerx");
    EXPECT_EQ(link.getHeight(), 80);
    const auto& records = level.getPendingObjects();
    ASSERT_EQ(records.size(), 2u);
    // Object x passes through a float, so 7.3 comes back as 7.3f widened to double.
    EXPECT_EQ(records[0].x, double(7.3f));
    EXPECT_EQ(records[0].y, -2.0);
    EXPECT_EQ(records[0].image, "door.png");
    // The object with an image gets a width of 32, and the bare one gets 0.
    EXPECT_EQ(records[0].width, 32u);
    EXPECT_EQ(records[0].className, ""); // JSON levels never name a class
    EXPECT_EQ(records[0].code, "//object \"Door\"\n");
    EXPECT_EQ(records[1].width, 0u);
}

TEST_F(JsonLevel, SampleHouseLoads)
{
    // The level is read from disk through setFilePath and load, and its width of 512 is 32 tiles
    // of 16.
    Level& level = host.addLevel("house.lvl");
    level.setFilePath(SampleWorld + "/house.lvl");
    ASSERT_TRUE(level.load());
    EXPECT_EQ(level.getWidth(), 512);
    EXPECT_EQ(level.getTilesetImage().text(), "pics1.png");
    EXPECT_EQ(level.getLayers().size(), 2u);
    EXPECT_EQ(level.getLayer(1)->getTile(5, 5), (4u << 10) | 2);
    EXPECT_EQ(level.getLayer(1)->getTile(0, 0), TILE_EMPTY);
    EXPECT_EQ(level.getSigns().size(), 1u);
    EXPECT_EQ(level.getLinks().size(), 1u);
    EXPECT_EQ(level.getLinks()[0]->destinationLevel.text(), "village.nw");
    EXPECT_EQ(level.getPendingObjects().size(), 2u);
}
