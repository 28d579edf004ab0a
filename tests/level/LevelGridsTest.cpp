#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include "level/Level.h"
#include "level/LevelLink.h"
#include "level/Overworld.h"
#include "level/Sign.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

// A world map read from the lines given; one file per process, as the suite runs in parallel.
std::unique_ptr<Overworld> loadMap(TestLevelHost& host, const std::string& text)
{
    const std::string path = testing::TempDir() + "/level-grids-test-" + std::to_string(getpid()) + ".qmap";
    std::ofstream(path) << text;
    auto map = std::make_unique<Overworld>(&host, "grids.qmap");
    EXPECT_TRUE(map->loadFromFile(path));
    return map;
}

size_t staticsIn(Level& level, const Rectangle& area)
{
    std::vector<StaticLevelEntity*> found;
    level.getStaticGrid()->queryIntoList(area, true, found, nullptr, nullptr);
    return found.size();
}

} // namespace

// Signs and links are found in the static grid after every rebuild: a resize, a placement in a
// world map, and leaving the map when the map goes first.
TEST(LevelGrids, SignsAndLinksStayInTheStaticGridThroughEveryRebuild)
{
    TestLevelHost host;
    Level& level = host.addLevel("home");
    level.setSize(1024, 1024);
    level.setState(LEVEL_STATE_LOADED);
    level.addLink(std::make_unique<LevelLink>(100, 100, 32, 16, 0));
    level.addSign(std::make_unique<Sign>(50, 60, 32, 16));

    level.setSize(512, 512);
    EXPECT_EQ(staticsIn(level, Rectangle(0, 0, 512, 512)), 2u);

    auto map = loadMap(host, "MAP\nWIDTH 2\nHEIGHT 1\nLEVELNAMES\n,home\nLEVELNAMESEND\n");
    EXPECT_EQ(staticsIn(level, Rectangle(1024, 0, 512, 512)), 2u);

    map.reset();
    EXPECT_EQ(level.getOverworld(), nullptr);
    EXPECT_EQ(staticsIn(level, Rectangle(1024, 0, 512, 512)), 2u);
}

// A level read after its placement with a size of its own (a JSON level of 128 x 64 tiles) is
// found by the map in every cell its new rectangle covers.
TEST(LevelGrids, AResizedLevelIsUpdatedInTheMapsLevelGrid)
{
    TestLevelHost host;
    auto map = loadMap(host, "MAP\nWIDTH 3\nHEIGHT 1\nLEVELNAMES\nwide,,\nLEVELNAMESEND\n");
    Level* wide = host.findLevel("wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(map->getLevelGrid()->itemAt(1500, 10), nullptr);

    ASSERT_TRUE(wide->readJsonLevelText(
        R"({"type": "level", "version": "1.0", "hcount": 128, "vcount": 64, "tileLayers": []})"));
    EXPECT_EQ(wide->getWidth(), 2048);
    EXPECT_EQ(map->getLevelGrid()->itemAt(10, 10), wide);
    EXPECT_EQ(map->getLevelGrid()->itemAt(1500, 10), wide);
    EXPECT_EQ(map->getLevelGrid()->itemAt(2100, 10), nullptr);
    std::unordered_set<Level*> touched;
    map->getLevelGrid()->queryIntoSet(Rectangle(1100, 100, 10, 10), false, touched, nullptr, nullptr);
    EXPECT_TRUE(touched.contains(wide));
}
