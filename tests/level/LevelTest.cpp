/*
 * Tests Level, Tilemap and LevelLink against a TestLevelHost. They cover construction defaults,
 * layer creation and replacement, entity membership and collision, tile collision by type mask
 * with its edge cases, choosing a reader by file name, object event firing, tilemap serialisation
 * and drawing, link destination texts, and creating pending objects. The ReadyLevel fixture serves
 * the tile-collision tests: a 1024-pixel ready level with an empty layer 0 of 16-pixel tiles, so
 * 64 × 64 cells. The third argument of makeTileValue is the tile type, and a query mask selects
 * types by bit: bit 1 matches type 1, and bit 0 matches empty cells and cells outside the layer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ByteBuffer.h"
#include "core/DrawList.h"
#include "core/Image.h"
#include "level/Level.h"
#include "level/LevelLink.h"
#include "level/Sign.h"
#include "level/Tilemap.h"
#include "tests/level/TestEntity.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

// Differs from TestEntity only in reporting the player kind. The level counts such entities among
// its players.
class PlayerEntity : public TestEntity {
public:
    using TestEntity::TestEntity;
    EntityKind getKind() const override { return ENTITY_KIND_PLAYER; }
};

// A ready 64 x 64-tile level at (0, 0) with layer 0 empty.
struct ReadyLevel : ::testing::Test {
    // The size is set before the layer is made, so the layer gets 1024 / 16 = 64 cells a side. The
    // ready state comes last, because a level that is not ready reports a collision everywhere.
    ReadyLevel()
    {
        level.setSize(1024, 1024);
        layer = level.getOrCreateLayer(0);
        level.setState(LEVEL_STATE_READY);
    }
    TestLevelHost host;
    // Declared after host, so the host exists when the level is built from its address and is
    // destroyed after the level.
    Level level {&host, 0, 0, "ready.nw"};
    Tilemap* layer;
};

// A tile of type 1, matched by MaskBlocking.
constexpr uint32_t Blocking = makeTileValue(0, 0, 1);
constexpr uint32_t MaskBlocking = 1u << 1;
// Matches type 0, which empty cells and cells outside the layer read as.
constexpr uint32_t MaskNonBlocking = 1u << 0;

} // namespace

TEST(Level, NewLevelHasDefaultsAndFileData)
{
    TestLevelHost host;
    Level level(&host, 10, 20, "start.nw");
    EXPECT_EQ(level.getState(), LEVEL_STATE_NEW);
    EXPECT_EQ(level.getWidth(), 256);
    EXPECT_EQ(level.getHeight(), 256);
    EXPECT_EQ(level.getName().hash(), HashedString("start.nw").hash());
    EXPECT_EQ(level.getOverworld(), nullptr);
    EXPECT_NE(level.getEntityGrid(), nullptr);
    EXPECT_EQ(level.getLayer(0), nullptr);
    // The script object's data pointer must be the level itself.
    sgs_Variable object = level.getScriptObject();
    EXPECT_EQ(sgs_GetObjectDataP(&object), &level);
    sgs_Variable data = level.getFileData();
    EXPECT_TRUE(sgs_IsDict(data));
    // The file data comes back as a held reference, so the test releases it.
    sgs_Release(host.context, &data);

    Level bare(nullptr, 0, 0, "bare.nw"); // no engine: no script values
    data = bare.getFileData();
    EXPECT_EQ(data.type, uint32_t(SGS_VT_NULL));
}

TEST(Level, LayersAreMadeOnceAndReplacedWithDeletion)
{
    TestLevelHost host;
    Level level(&host, 0, 0, "l.nw");
    level.setSize(1024, 1024);
    // The layer is made at the level's size in 16-pixel tiles, 1024 / 16 = 64 a side, and filled
    // with TILE_EMPTY.
    Tilemap* three = level.getOrCreateLayer(3);
    EXPECT_EQ(three->getWidthTiles(), 64u);
    EXPECT_EQ(three->getHeightTiles(), 64u);
    EXPECT_EQ(three->getTile(5, 5), TILE_EMPTY);
    // A second call returns the same layer instead of making another.
    EXPECT_EQ(level.getOrCreateLayer(3), three);
    EXPECT_EQ(level.getLayer(3), three);
    EXPECT_EQ(level.getLayer(4), nullptr);

    // The Tilemap arguments are the level, x, y, width and height in tiles, and draw depth.
    auto replacement = std::make_unique<Tilemap>(&level, 0, 0, 2, 2, 0);
    level.setLayer(0, std::move(replacement));
    EXPECT_EQ(level.getLayer(0)->getWidthTiles(), 2u);
    // Replacing a layer that is already set deletes the old one, and the level takes ownership of
    // the new one.
    level.setLayer(0, std::make_unique<Tilemap>(&level, 0, 0, 3, 3, 0));
    EXPECT_EQ(level.getLayer(0)->getWidthTiles(), 3u);
    // Layers 0 and 3 remain: replacing layer 0 twice keeps a single entry for it.
    EXPECT_EQ(level.getLayers().size(), 2u);
}

TEST(Level, EntityMembershipFollowsKindAndRemovedFlag)
{
    TestLevelHost host;
    Level level(&host, 0, 0, "l.nw");
    TestEntity object(10, 10);
    PlayerEntity player(20, 20);
    TestEntity removed(30, 30);
    // Flagged as removed before it is added, so it is listed among the entities but kept out of
    // the entity grid, and collision queries never find it.
    removed.setFlags(ENTITY_STATUS_REMOVED);
    level.addEntity(&object);
    level.addEntity(&player);
    level.addEntity(&removed);
    EXPECT_EQ(level.getEntities().size(), 3u);
    EXPECT_EQ(level.getPlayers().size(), 1u);
    // inGrid shows whether the level put the entity in its entity grid.
    EXPECT_TRUE(object.inGrid);
    EXPECT_FALSE(removed.inGrid);

    CollisionQuery query;
    query.area = Rectangle(0, 0, 64, 64);
    ASSERT_TRUE(level.findEntityCollision(query, nullptr, nullptr));
    query.area = Rectangle(37, 37, 5, 5); // only the removed one lies there
    EXPECT_FALSE(level.findEntityCollision(query, nullptr, nullptr));

    // Removing the player empties the player list, and removing object takes it out of the grid,
    // so the full-area query below finds nothing.
    level.removeEntity(&player);
    level.removeEntity(&object);
    EXPECT_FALSE(object.inGrid);
    EXPECT_TRUE(level.getPlayers().empty());
    query.area = Rectangle(0, 0, 64, 64);
    EXPECT_FALSE(level.findEntityCollision(query, nullptr, nullptr));
    level.removeEntity(&removed);
}

TEST(Level, EntityCollisionUsesFilterAndStrictOverlap)
{
    TestLevelHost host;
    Level level(&host, 0, 0, "l.nw");
    TestEntity self(0, 0, 16, 16);
    TestEntity other(16, 0, 16, 16);
    level.addEntity(&self);
    level.addEntity(&other);
    CollisionQuery query;
    query.area = Rectangle(0, 0, 16, 16); // touches other only at its edge
    // Passing self to the filter leaves self out. Other only shares the edge at x = 16, which does
    // not count as an overlap.
    EXPECT_FALSE(level.findEntityCollision(query, isOtherBlockingEntity, &self));
    query.area = Rectangle(8, 0, 16, 16);
    // The area x 8–24 overlaps other's 16–32, and the hit box is other's whole box: x 16, width
    // 16.
    ASSERT_TRUE(level.findEntityCollision(query, isOtherBlockingEntity, &self));
    EXPECT_DOUBLE_EQ(query.hit.x, 16);
    EXPECT_EQ(query.hit.width, 16);
    // A non-solid entity is rejected by the filter even though the boxes still overlap.
    other.setSolid(false);
    EXPECT_FALSE(level.findEntityCollision(query, isOtherBlockingEntity, &self));
    level.removeEntity(&self);
    level.removeEntity(&other);
}

TEST(Level, LevelThatIsNotReadyIsSolidEverywhere)
{
    // Every state except ready is checked.
    for (LevelState state : {LEVEL_STATE_NEW, LEVEL_STATE_FAILED, LEVEL_STATE_LOADED}) {
        TestLevelHost host;
        Level level(&host, 100, 200, "l.nw");
        level.setState(state);
        CollisionQuery query;
        query.area = Rectangle(110, 210, 4, 4);
        // Even with an empty mask there is a hit, and the hit box is the whole level: x 100, y
        // 200, 256 pixels wide.
        ASSERT_TRUE(level.findTileCollision(query, 0));
        EXPECT_DOUBLE_EQ(query.hit.x, 100);
        EXPECT_DOUBLE_EQ(query.hit.y, 200);
        EXPECT_EQ(query.hit.width, 256);
    }
}

TEST_F(ReadyLevel, TileCollisionCoversTheCellsTheAreaTouches)
{
    struct Case {
        double x;
        int32_t width;
        int matchingColumn;
        bool hit;
    };
    // Blocking tile in one column of row 0; the area spans row 0 only.
    const Case cases[] = {
        {0, 16, 0, true}, // column 0 only
        {0, 16, 1, false}, {10, 8, 1, true}, // columns 0 and 1
        {16, 16, 0, false}, // starts where column 0 ends
        {16, 0, 1, false}, // zero width on a cell border: nothing
        {20, 0, 1, true}, // zero width inside a cell still covers it
    };
    // Each case refills the layer, so only the one column named by the case blocks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        layer->fill(TILE_EMPTY);
        layer->setTile(uint32_t(c.matchingColumn), 0, Blocking);
        CollisionQuery query;
        // For example, {10, 8, 1}: the area spans x 10–18, which touches column 0 (0–16) and
        // column 1 (16–32), so the blocking tile in column 1 is hit.
        query.area = Rectangle(c.x, 0, c.width, 16);
        EXPECT_EQ(level.findTileCollision(query, MaskBlocking), c.hit);
    }
}

TEST_F(ReadyLevel, TileCollisionHitBoxUnitesMatchingTiles)
{
    // Columns 2 and 5 of row 3 block; row 3 spans y 48–64.
    layer->setTile(2, 3, Blocking);
    layer->setTile(5, 3, Blocking);
    CollisionQuery query;
    query.area = Rectangle(0, 48, 160, 16);
    ASSERT_TRUE(level.findTileCollision(query, MaskBlocking));
    // The hit box spans from the first matching cell to the last: x from 2 × 16 = 32 to 6 × 16 =
    // 96, so width 64, gap included.
    EXPECT_DOUBLE_EQ(query.hit.x, 32);
    EXPECT_DOUBLE_EQ(query.hit.y, 48);
    EXPECT_EQ(query.hit.width, 64);
    EXPECT_EQ(query.hit.height, 16);
    query.layer = 9; // no such layer
    // A missing layer gives no hit, unlike a level that is not ready.
    EXPECT_FALSE(level.findTileCollision(query, MaskBlocking));
}

TEST_F(ReadyLevel, CellsOutsideTheLayerReadAsTypeZero)
{
    CollisionQuery query;
    query.area = Rectangle(-4, 0, 8, 8); // columns -1 and 0
    // The outside column −1 and the empty column 0 both read as type 0 and match bit 0.
    ASSERT_TRUE(level.findTileCollision(query, MaskNonBlocking));
    EXPECT_DOUBLE_EQ(query.hit.x, -16); // column -1 joins with the empty column 0
    EXPECT_EQ(query.hit.width, 32);
    // Neither cell has type 1.
    EXPECT_FALSE(level.findTileCollision(query, MaskBlocking));

    // Far outside, and much larger than the level: the outside bands give the box.
    query.area = Rectangle(-1e9, -1e9, 2000000000, 2000000000);
    // The hit box equals the whole query area: the bands outside the layer are matched as one
    // piece rather than cell by cell.
    ASSERT_TRUE(level.findTileCollision(query, MaskNonBlocking));
    EXPECT_DOUBLE_EQ(query.hit.x, -1e9);
    EXPECT_EQ(query.hit.width, 2000000000);
    layer->setTile(63, 63, Blocking);
    ASSERT_TRUE(level.findTileCollision(query, MaskBlocking));
    // Only cell (63, 63) matches, so the box is 63 × 16 = 1008 wide at its left edge and 16 pixels
    // across.
    EXPECT_DOUBLE_EQ(query.hit.x, 1008);
    EXPECT_EQ(query.hit.width, 16);
}

TEST_F(ReadyLevel, NonFiniteAreasAndTypeThirtyOneNeverHit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        CollisionQuery query;
        query.area = Rectangle(bad, 0, 16, 16);
        // Even a mask with every bit set finds nothing for an area whose x or y is not finite.
        EXPECT_FALSE(level.findTileCollision(query, ~0u));
        query.area = Rectangle(0, bad, 16, 16);
        EXPECT_FALSE(level.findTileCollision(query, ~0u));
    }
    // Type 31 matches no mask bit, even with all 32 bits set.
    layer->fill(makeTileValue(0, 0, 31));
    CollisionQuery query;
    query.area = Rectangle(0, 0, 32, 32);
    EXPECT_FALSE(level.findTileCollision(query, ~0u));
    layer->fill(makeTileValue(0, 0, 33)); // type 33 counts as bit 1
    EXPECT_TRUE(level.findTileCollision(query, MaskBlocking));
}

TEST(Level, LoadReadsByNameAndNeverRetriesAFailure)
{
    struct Case {
        const char* name;
        bool json;
    };
    // Only a name ending in lowercase ".lvl" chooses the JSON reader. "a.LVL" and the bare "lvl"
    // go to the text reader, while ".lvl" alone still counts.
    const Case cases[] = {{"a.lvl", true}, {"a.LVL", false}, {"lvl", false}, {".lvl", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLevelHost host;
        Level level(&host, 0, 0, c.name);
        // A JSON level document that the text reader refuses, and the other way round: only the
        // reader chosen by the name can succeed.
        const std::string path = testing::TempDir() + "/level-load-test";
        {
            FILE* f = std::fopen(path.c_str(), "w");
            std::fputs("{\"type\":\"level\",\"version\":\"1.0\"}\n", f);
            std::fclose(f);
        }
        level.setFilePath(path);
        EXPECT_EQ(level.load(), c.json);
        // A failed read leaves the level in the failed state rather than the new one.
        EXPECT_EQ(level.getState(), c.json ? LEVEL_STATE_LOADED : LEVEL_STATE_FAILED);
        if (!c.json) {
            std::remove(path.c_str());
            level.setFilePath("/nonexistent");
            // After the failure, a second load also returns false.
            EXPECT_FALSE(level.load());
        }
    }
}

TEST(Level, FireObjectEventWalksASnapshotAndSkipsRemoved)
{
    TestLevelHost host;
    Level level(&host, 0, 0, "l.nw");
    TestEntity a, b, c, except;
    PlayerEntity player;
    for (AbstractLevelEntity* e :
        std::initializer_list<AbstractLevelEntity*> {&a, &b, &c, &except, &player}) {
        level.addEntity(e);
        host.withEvent.insert(e);
    }
    host.withEvent.erase(&c);
    // The first handler removes the other object and adds a new one.
    TestEntity late;
    host.withEvent.insert(&late);
    host.onFire = [&](AbstractLevelEntity& fired) {
        // Whichever of a and b fires first removes the other.
        AbstractLevelEntity* other = &fired == &a ? static_cast<AbstractLevelEntity*>(&b) : &a;
        other->setFlags(ENTITY_STATUS_REMOVED);
        level.removeEntity(other);
        level.addEntity(&late);
        host.onFire = nullptr;
    };
    // The walk goes over a snapshot. except is the one passed to skip, c has no event and the
    // player is not fired. The first handler removes the other of a and b, and late is added after
    // the snapshot. So exactly one entity fires.
    level.fireObjectEvent(&except, sgs_MakeNull(), 0, nullptr);
    EXPECT_EQ(host.fired.size(), 1u);
    // The entities are copied first, because removeEntity changes the container that would
    // otherwise be iterated.
    const std::vector<AbstractLevelEntity*> left(level.getEntities().begin(), level.getEntities().end());
    for (AbstractLevelEntity* e : left)
        level.removeEntity(e);
}

TEST(Tilemap, RecordSizeAndDrawingInfo)
{
    // The arguments are level, x, y, 64 × 64 tiles and draw depth 2. The fractional x and y are
    // truncated when written: 1024.9 becomes 1024 and −0.5 becomes 0.
    Tilemap layer(nullptr, 1024.9, -0.5, 64, 64, 2);
    EXPECT_EQ(layer.getTile(3, 3), 0u); // the constructor alone fills with 0
    EXPECT_EQ(layer.getTile(64, 0), 0u); // outside
    // Column 64 is outside a 64-wide layer: reading it gives 0 and writing it does nothing.
    layer.setTile(64, 0, 5); // dropped
    layer.setTile(1, 0, 0xDEADBEEF);
    EXPECT_EQ(layer.getWidth(), 1024);
    EXPECT_DOUBLE_EQ(layer.getDrawDepth(), 2.0);
    EXPECT_EQ(layer.getKind(), ENTITY_KIND_TILEMAP);
    EXPECT_FALSE(layer.update(1.0));
    ByteBuffer out;
    layer.write(out);
    // A 12-byte header (3-byte x, y, width and height) is followed by 64 × 64 tiles of 4 bytes:
    // 16384 bytes.
    ASSERT_EQ(out.size(), 12u + 16384u);
    EXPECT_EQ(out.data()[0] | out.data()[1] << 8 | out.data()[2] << 16, 1024); // truncated
    EXPECT_EQ(out.data()[3] | out.data()[4] << 8 | out.data()[5] << 16, 0);
    EXPECT_EQ(out.data()[6], 64);
    // Cell (1, 0) starts at byte 12 + 4 = 16. Its lowest byte comes first, so byte 19 holds the
    // highest.
    EXPECT_EQ(out.data()[16], 0xEF); // cell (1, 0), little-endian
    EXPECT_EQ(out.data()[19], 0xDE);
}

TEST(Tilemap, DrawsWithTheTilesetImageItAcquiredOnce)
{
    TestLevelHost host;
    Level level(&host, 0, 0, "l.nw");
    level.setTilesetImage("nowhere.png"); // not found: an empty image, drawn once it loads
    Tilemap* layer = level.getOrCreateLayer(1);
    DrawList list;
    // Each draw adds one command, and a later draw gets a greater depth than the earlier one.
    layer->draw(list, Rectangle(), 10, 20, 1.0);
    layer->draw(list, Rectangle(), 10, 20, 1.0);
    ASSERT_EQ(list.commands.size(), 2u);
    EXPECT_EQ(list.commands[0].kind, DrawKind::TileMap);
    EXPECT_EQ(list.commands[0].tiles, layer);
    EXPECT_EQ(list.commands[0].image, level.tilesetImageCache);
    // The source width is the 16-pixel tile size.
    EXPECT_EQ(list.commands[0].sourceW, 16u);
    EXPECT_GT(list.commands[1].depth, list.commands[0].depth);
    EXPECT_EQ(list.commands[1].image, list.commands[0].image); // acquired once, released with the level
}

TEST(LevelLink, DestinationTextsGivePixelsInTheDestination)
{
    struct Case {
        const char* text;
        double pixels; // for an entity 76 px into its level
    };
    const Case cases[] = {
        {"playerx", 76},
        {"30", 480},
        {"30.2", 496}, // rounded up to whole tiles
        {"-2", 76 - 32},
        {"playerx+2", 76 + 32},
        {"abc+2", 76 + 32},
        {"+0.5", 76 + 16},
        {"1e-5", 76 - 80}, // the exponent's minus counts as the sign
        {"", 0},
        {"playerX", 0},
        {" 3", 48},
    };
    TestLevelHost host;
    Level level(&host, 1024, 2048, "here");
    // The entity is 76 pixels right of and below the level's corner (1100 − 1024 and 2124 − 2048),
    // so the x and y texts expect the same numbers.
    TestEntity entity(1100, 2124);
    entity.setLevel(&level);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case expects destination pixels. For example, "30" means 30 tiles, so 30 × 16 =
        // 480. A signed number moves from the entity's own position, so "-2" gives 76 − 2 × 16 =
        // 44. A bare "playerX" or an empty text gives 0.
        LevelLink link(0, 0, 16, 16, 0);
        link.destinationX = HashedString(c.text);
        std::string y = c.text;
        // The y text uses "playery" wherever the x text uses "playerx", so each case tests the
        // matching word on each axis.
        if (const size_t at = y.find("playerx"); at != std::string::npos)
            y.replace(at, 7, "playery");
        link.destinationY = HashedString(y);
        EXPECT_DOUBLE_EQ(link.getDestinationX(entity), c.pixels);
        EXPECT_DOUBLE_EQ(link.getDestinationY(entity), c.pixels);
        EXPECT_TRUE(isLevelLink(&link));
    }
}

// Records go to the host in file order, the pending list empties, and the init event follows even
// for a level without objects.
TEST(Level, CreateObjectsHandsEveryRecordOverThenInitialises)
{
    TestLevelHost host;
    Level& level = host.addLevel("objects");
    // Nothing is pending, yet the init event still fires once.
    level.createObjects();
    EXPECT_EQ(host.initialised, std::vector<std::string> {"objects"});
    for (const char* code : {"a", "b"}) {
        PendingLevelObject record;
        record.code = code;
        sgs_Variable text;
        sgs_InitString(host.getLevelScriptContext(), &text, code);
        record.extraArguments.push_back(text); // the level releases it
        level.getPendingObjects().push_back(std::move(record));
    }
    level.createObjects();
    EXPECT_EQ(host.created, (std::vector<std::string> {"a", "b"}));
    EXPECT_TRUE(level.getPendingObjects().empty());
    // The second call fires init again.
    EXPECT_EQ(host.initialised.size(), 2u);
}
