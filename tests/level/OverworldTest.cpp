/*
 * Tests Overworld, the world map read from a line file with WIDTH, HEIGHT, TILESETIMAGE and a
 * LEVELNAMES … LEVELNAMESEND list whose rows name the level in each 1024-pixel cell. It also tests
 * parseLevelNamesRow, which splits one row. The WorldMap fixture writes map text to a temporary
 * file unique to the process and loads it into an Overworld that it keeps. Levels named by a list
 * are made and tracked by the fixture's TestLevelHost. The tests cover placement, size limits,
 * moving a level between maps, shifting a loaded level's contents into place, tile tests and
 * entity hand-over across level borders, and the sample islands map.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "level/Level.h"
#include "level/LevelLink.h"
#include "level/Overworld.h"
#include "level/Sign.h"
#include "level/Tilemap.h"
#include "tests/level/TestEntity.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

const std::string SampleWorld = std::string(BRIVELL_SOURCE_DIR) + "/sample/world";

struct WorldMap : ::testing::Test {
    // Writes the lines to a map file and reads it into a new world map.
    Overworld& load(const std::string& text, bool expected = true)
    {
        // One file per process: the suite's tests run in parallel processes.
        const std::string path = testing::TempDir() + "/world-map-test-" + std::to_string(getpid()) + ".qmap";
        // The temporary stream is flushed and closed at the end of this statement, before
        // loadFromFile reads the file.
        std::ofstream(path) << text;
        // Each call adds a map that lives until the fixture ends, so references returned earlier
        // stay valid.
        maps.push_back(std::make_unique<Overworld>(&host, "test.qmap"));
        EXPECT_EQ(maps.back()->loadFromFile(path), expected);
        return *maps.back();
    }

    // A ready 64 x 64-tile level with an empty layer 0.
    Level& readyLevel(const std::string& name)
    {
        // As in ReadyLevel, the size comes before the layer so the layer is 64 × 64, and the ready
        // state comes last.
        Level& level = host.addLevel(name);
        level.setSize(1024, 1024);
        level.getOrCreateLayer(0);
        level.setState(LEVEL_STATE_READY);
        return level;
    }

    TestLevelHost host;
    std::vector<std::unique_ptr<Overworld>> maps; // destroyed before the host's levels
};

} // namespace

TEST(LevelNamesRow, SplitsAtCommasWithQuotes)
{
    struct Case {
        const char* line;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"d,,f", {"d", "", "f"}},
        {"\"a b\" , c", {"a b", "c"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {",,", {"", "", ""}},
        {"", {""}},
        {"  a  ,\tb ", {"a", "b"}},
        {"\" padded \"", {" padded "}},
        {"\"q\" x y,z", {"qxy", "z"}}, // after a closing quote spaces are dropped
        {"\"open, no end", {"open, no end"}},
        {"x\"y\"", {"y"}}, // a quote starts the piece anew
        {"\xC3\xA9t\xC3\xA9 ,b", {"\xC3\xA9t\xC3\xA9", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // parseLevelNamesRow appends to the list and returns how many names it added. The leading
        // "kept" must survive and is erased before comparing.
        std::vector<std::string> names {"kept"};
        EXPECT_EQ(parseLevelNamesRow(names, c.line), int32_t(c.names.size()));
        names.erase(names.begin());
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(WorldMap, FilesWithoutAListAndUnreadableFiles)
{
    // A file without a level list still counts as loaded, but it builds neither grid.
    Overworld& single = load("only a heading\n");
    EXPECT_TRUE(single.isLoaded());
    EXPECT_EQ(single.getLevelGrid(), nullptr);
    EXPECT_EQ(single.getEntityGrid(), nullptr);

    Overworld missing(&host, "missing.qmap");
    EXPECT_FALSE(missing.loadFromFile("/nonexistent/missing.qmap"));
    EXPECT_FALSE(missing.isLoaded());
}

TEST_F(WorldMap, LevelsArePlacedInTheirCells)
{
    // A 3 × 2 map gives 3072 × 2048 pixels. In "d,,f" the middle cell stays empty. The later
    // TILESETIMAGE replaces the earlier one, while WIDTH 9 after the list leaves the width at
    // three cells.
    Overworld& map
        = load("MAP\nWIDTH 3\nHEIGHT 2\nTILESETIMAGE before.png\nLEVELNAMES\na,b,c\nd,,f\nLEVELNAMESEND\n"
               "TILESETIMAGE after.png\nWIDTH 9\n");
    EXPECT_TRUE(map.isLoaded());
    EXPECT_EQ(map.getWidth(), 3072);
    EXPECT_EQ(map.getHeight(), 2048);
    EXPECT_EQ(map.getTilesetImage().text(), "after.png"); // lines after the list still apply
    // The names are a, b, c, d and f. The empty cell adds none.
    EXPECT_EQ(map.getLevelsByName().size(), 5u);
    Level* b = host.findLevel("b");
    Level* f = host.findLevel("f");
    ASSERT_TRUE(b && f);
    // b is in column 1 of row 0, so it sits at x = 1024 and y = 0.
    EXPECT_DOUBLE_EQ(b->getX(), 1024);
    EXPECT_DOUBLE_EQ(b->getY(), 0);
    // f is in column 2 of row 1, so it sits at (2048, 1024).
    EXPECT_DOUBLE_EQ(f->getX(), 2048);
    EXPECT_DOUBLE_EQ(f->getY(), 1024);
    EXPECT_EQ(f->getWidth(), 1024); // a new level takes the cell's size
    EXPECT_EQ(f->getOverworld(), &map);
    // A placed level uses the map's entity grid instead of its own.
    EXPECT_EQ(f->getEntityGrid(), map.getEntityGrid());
    // The point (2100, 1100) lies in cell (2, 1).
    EXPECT_EQ(map.getLevelGrid()->itemAt(2100, 1100), f);
    EXPECT_EQ(map.getLevelGrid()->itemAt(1500, 1500), nullptr); // cell (1, 1) is empty
    EXPECT_EQ(f->getWorldBounds().width, 3072);
    EXPECT_TRUE(host.ensured.empty()); // none existed before

    // The map is already loaded, so nothing is read again.
    map.load(); // already loaded: nothing is read again
    EXPECT_EQ(map.getLevelsByName().size(), 5u);
}

TEST_F(WorldMap, SizesAreReadWithoutOverflowAndBounded)
{
    struct Case {
        const char* size;
        bool accepted;
        int32_t width;
    };
    // The limit is 256 cells a side, checked without overflow. "-3" and a missing number give
    // width 0 yet load. "2x" reads as 2 cells, 2048 pixels.
    const Case cases[] = {
        {"WIDTH -3\nHEIGHT 1", true, 0},
        {"WIDTH 256\nHEIGHT 256", true, 262144},
        {"WIDTH 257\nHEIGHT 1", false, 0},
        {"WIDTH 1\nHEIGHT 99999999999999", false, 0},
        {"WIDTH 2x\nHEIGHT 1", true, 2048},
        {"WIDTH\nHEIGHT 1", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Overworld& map = load(std::string("MAP\n") + c.size + "\nLEVELNAMES\na\nLEVELNAMESEND\n", c.accepted);
        EXPECT_EQ(map.isLoaded(), c.accepted);
        EXPECT_EQ(map.getWidth(), c.width);
    }
}

TEST_F(WorldMap, ALaterPlacementTakesTheLevelOutOfTheEarlierOne)
{
    // Repeated within one map: the second cell wins and the first cell is empty.
    Overworld& first = load("MAP\nWIDTH 2\nHEIGHT 1\nLEVELNAMES\na,a\n");
    Level* a = host.findLevel("a");
    EXPECT_DOUBLE_EQ(a->getX(), 1024);
    EXPECT_EQ(first.getLevelGrid()->itemAt(10, 10), nullptr);
    EXPECT_EQ(first.getLevelGrid()->itemAt(1030, 10), a);
    EXPECT_EQ(host.ensured, std::vector<std::string> {"a"});

    // walker is 76 pixels into level a, whose second-cell placement starts at x = 1024.
    TestEntity walker(1100, 100);
    walker.setLevel(a);
    a->addEntity(&walker);
    std::vector<AbstractLevelEntity*> found;
    first.getEntityGrid()->queryIntoList(Rectangle(1090, 90, 40, 40), true, found, nullptr, nullptr);
    EXPECT_EQ(found.size(), 1u);

    // Named by a second map: gone from the first map's grids, entities included. Loaded by now,
    // so its entity moves along.
    a->setState(LEVEL_STATE_LOADED);
    // The new map has a single cell, so a moves to (0, 0) and walker moves from 1100 to 1100 −
    // 1024 = 76.
    Overworld& second = load("MAP\nWIDTH 1\nHEIGHT 1\nLEVELNAMES\na\nLEVELNAMESEND\n");
    EXPECT_EQ(a->getOverworld(), &second);
    EXPECT_EQ(first.getLevelGrid()->itemAt(1030, 10), nullptr);
    EXPECT_FALSE(first.getLevelsByName().contains("a"));
    found.clear();
    // This queries the whole first map with the other flag value and still finds nothing.
    first.getEntityGrid()->queryIntoList(Rectangle(0, 0, 2048, 1024), false, found, nullptr, nullptr);
    EXPECT_TRUE(found.empty());
    second.getEntityGrid()->queryIntoList(Rectangle(0, 0, 1024, 1024), true, found, nullptr, nullptr);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(walker.getX(), 76);
    a->removeEntity(&walker);
}

TEST_F(WorldMap, ASecondLevelListIsIgnored)
{
    // The second list is skipped, and so is the WIDTH 2 before it: the map stays one cell wide.
    // The TILESETIMAGE after the list still applies.
    Overworld& map = load("MAP\nWIDTH 1\nHEIGHT 1\nLEVELNAMES\na\nLEVELNAMESEND\nWIDTH 2\nLEVELNAMES\nb,c\n"
                          "LEVELNAMESEND\nTILESETIMAGE late.png\n");
    EXPECT_EQ(map.getWidth(), 1024);
    EXPECT_EQ(map.getLevelsByName().size(), 1u);
    EXPECT_EQ(host.findLevel("b"), nullptr);
    EXPECT_EQ(map.getTilesetImage().text(), "late.png");
}

TEST_F(WorldMap, ALoadedLevelMovesWithItsContents)
{
    Level& level = host.addLevel("home");
    level.setSize(512, 512);
    level.setState(LEVEL_STATE_LOADED);
    Tilemap* layer = level.getOrCreateLayer(0);
    auto edge = std::make_unique<LevelLink>(0, 0, 16, 64, 1);
    auto inner = std::make_unique<LevelLink>(100, 100, 32, 16, 0);
    level.addLink(std::move(edge));
    level.addLink(std::move(inner));
    level.addSign(std::make_unique<Sign>(50, 60, 32, 16));
    level.getLocalObjects().push_back({"x.png", nullptr, 5, 6, 16, 16, {}});
    TestEntity walker(200, 200);
    walker.setLevel(&level);
    level.addEntity(&walker);

    // "home" is in column 1 of row 1, so everything in the level shifts by (1024, 1024).
    Overworld& map = load("MAP\nWIDTH 2\nHEIGHT 3\nLEVELNAMES\n,\n,home\n");
    EXPECT_EQ(host.ensured, std::vector<std::string> {"home"});
    EXPECT_EQ(level.getWidth(), 512); // keeps its own size
    EXPECT_DOUBLE_EQ(layer->getX(), 1024);
    EXPECT_DOUBLE_EQ(layer->getY(), 1024);
    ASSERT_EQ(level.getLinks().size(), 1u); // the edge link is gone
    // The kept link moves from 100 to 100 + 1024 = 1124. The sign (60 → 1084), the object (5 →
    // 1029) and walker (200 → 1224) shift by the same amount.
    EXPECT_DOUBLE_EQ(level.getLinks()[0]->getX(), 1124);
    EXPECT_DOUBLE_EQ(level.getSigns()[0]->getY(), 1084);
    EXPECT_DOUBLE_EQ(level.getLocalObjects()[0].x, 1029);
    EXPECT_DOUBLE_EQ(walker.getX(), 1224);
    std::vector<StaticLevelEntity*> statics;
    level.getStaticGrid()->queryIntoList(Rectangle(1024, 1024, 512, 512), true, statics, nullptr, nullptr);
    // The kept link and the sign are in the static grid. The local object is not.
    EXPECT_EQ(statics.size(), 2u);
    std::vector<AbstractLevelEntity*> found;
    map.getEntityGrid()->queryIntoList(Rectangle(1220, 1220, 8, 8), true, found, nullptr, nullptr);
    EXPECT_EQ(found.size(), 1u);
    level.removeEntity(&walker);
}

TEST_F(WorldMap, TileTestsCrossLevelBorders)
{
    Level& west = readyLevel("west");
    Level& east = readyLevel("east");
    load("MAP\nWIDTH 3\nHEIGHT 1\nLEVELNAMES\nwest,east\n");
    // East's cell (0, 2) covers world x 1024–1040 and y 32–48.
    east.getLayer(0)->setTile(0, 2, makeTileValue(0, 0, 1));
    struct Case {
        Rectangle area;
        bool hit;
    };
    const Case cases[] = {
        {Rectangle(1016, 32, 16, 16), true}, // crosses into east
        {Rectangle(1000, 32, 16, 16), false}, // inside west only
        {Rectangle(1024, 32, 8, 8), true}, // inside east only
        {Rectangle(2040, 32, 16, 16), false}, // into a cell without a level
        {Rectangle(-40, 32, 16, 16), false}, // outside the map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area.x);
        CollisionQuery query;
        query.area = c.area;
        // The query goes to west, but west reaches east's tiles through the map.
        EXPECT_EQ(west.findTileCollision(query, 1u << 1), c.hit);
        if (c.hit) {
            // The hit box is in world coordinates, at east's tile.
            EXPECT_DOUBLE_EQ(query.hit.x, 1024);
            EXPECT_DOUBLE_EQ(query.hit.y, 32);
        }
    }
}

TEST_F(WorldMap, EntitiesAreHandedToTheNeighbourUnderThem)
{
    Level& west = readyLevel("west");
    readyLevel("east");
    load("MAP\nWIDTH 3\nHEIGHT 1\nLEVELNAMES\nwest,east\n");
    TestEntity e(1000, 100, 16, 16);
    e.setLevel(&west);
    // Spanning x 1000–1016, the entity still overlaps west, which ends at 1024.
    EXPECT_FALSE(west.handOverEntity(&e)); // still overlaps west
    e.setX(1030);
    // At x 1030 the entity lies wholly in east, so a move to east is requested with x unchanged.
    EXPECT_TRUE(west.handOverEntity(&e));
    ASSERT_EQ(host.moves.size(), 1u);
    EXPECT_EQ(host.moves[0].target, "east");
    EXPECT_DOUBLE_EQ(host.moves[0].x, 1030);
    EXPECT_TRUE(host.moves[0].betweenNeighbours);
    e.setX(2100); // a cell without a level
    // Column 2 has no level, so nothing takes the entity.
    EXPECT_FALSE(west.handOverEntity(&e));
    Level alone(&host, 0, 0, "alone");
    TestEntity far(5000, 0);
    EXPECT_FALSE(alone.handOverEntity(&far)); // a standalone level hands nothing over
}

TEST_F(WorldMap, SampleIslandsLoad)
{
    host.resources.addSearchDirectory(SampleWorld);
    Overworld map(&host, "islands.qmap");
    // The sample map has two cells side by side: 2048 × 1024.
    ASSERT_TRUE(map.loadFromFile(SampleWorld + "/islands.qmap"));
    EXPECT_EQ(map.getWidth(), 2048);
    EXPECT_EQ(map.getHeight(), 1024);
    EXPECT_EQ(map.getTilesetImage().text(), "islands.png");
    ASSERT_EQ(map.getLevelsByName().size(), 2u);
    Level* second = host.findLevel("island2.nw");
    ASSERT_NE(second, nullptr);
    second->setFilePath(SampleWorld + "/island2.nw");
    ASSERT_TRUE(second->load());
    // island2.nw is in the second cell, so its sign's x is shifted by 1024.
    EXPECT_DOUBLE_EQ(second->getSigns()[0]->getX(), 1024 + 320);
    EXPECT_TRUE(second->getLinks().empty()); // its edge link leads nowhere inside a world map
    EXPECT_EQ(second->getPendingObjects().size(), 1u);
}
