/*
 * Checks how a tileset is read from JSON: create reads a file and parse reads text, and both
 * return null when the text is not JSON. Otherwise they return a tileset whose keys match in any
 * letter case, where a key of the wrong type or an absent key leaves its empty value. The default
 * tile types come from a space-separated string of hex numbers.
 */
#include "core/Tileset.h"

#include <gtest/gtest.h>

#include "AssetFixtures.h"
#include "core/Names.h"

using namespace Brivell;
using namespace Brivell::testing;

namespace {

TEST(Tileset, ReadsKeysInAnyLetterCase)
{
    TempDir dir;
    const std::string path = dir.write("pics1.json",
        R"({"DEFAULTIMAGE": "pics1.png", "HCount": 128, "vcount": 32, "defaultTileTypes": "0 0 2 3 "})");
    std::unique_ptr<Tileset> tileset = Tileset::create(HashedString("pics1.json"), path);
    ASSERT_NE(tileset, nullptr);
    EXPECT_EQ(tileset->getType(), names().typeTileset);
    EXPECT_EQ(tileset->getDefaultImage(), "pics1.png");
    EXPECT_EQ(tileset->getHCount(), 128);
    EXPECT_EQ(tileset->getVCount(), 32);
    EXPECT_EQ(tileset->getDefaultTileTypes(), (std::vector<uint32_t> {0, 0, 2, 3}));
}

TEST(Tileset, MistypedOrMissingKeysGiveEmptyValues)
{
    struct Case {
        const char* json;
        std::string image;
        int32_t hcount, vcount;
        std::vector<uint32_t> types;
    };
    // In the third row each word reads as hex: zz gives 0, -1 wraps to 0xFFFFFFFF and 80000000
    // clamps to 0x7FFFFFFF. In the second row the number 2.9 truncates to 2, while the string "12"
    // is refused.
    const Case cases[] = {
        {"{}", "", 0, 0, {}},
        {R"({"hcount": "12", "vcount": 2.9, "defaultImage": 5, "defaultTileTypes": [1]})", "", 0, 2, {}},
        {R"({"defaultTileTypes": "A ff 0x10 zz -1 7FFFFFFF 80000000"})", "", 0, 0,
            {10, 255, 16, 0, 0xFFFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
        {R"({"hcount": 1, "HCOUNT": 2})", "", 1, 0, {}}, // the first member counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::unique_ptr<Tileset> tileset = Tileset::parse(HashedString("t"), c.json);
        ASSERT_NE(tileset, nullptr);
        EXPECT_EQ(tileset->getDefaultImage(), c.image);
        EXPECT_EQ(tileset->getHCount(), c.hcount);
        EXPECT_EQ(tileset->getVCount(), c.vcount);
        EXPECT_EQ(tileset->getDefaultTileTypes(), c.types);
    }
}

TEST(Tileset, FilesThatAreNotJsonGiveNothing)
{
    TempDir dir;
    // A missing file, an empty file and cut-off JSON all yield null.
    EXPECT_EQ(Tileset::create(HashedString("t"), dir.file("missing.json")), nullptr);
    EXPECT_EQ(Tileset::create(HashedString("t"), dir.write("empty.json", "")), nullptr);
    EXPECT_EQ(Tileset::parse(HashedString("t"), "{\"hcount\": "), nullptr);
}

} // namespace
