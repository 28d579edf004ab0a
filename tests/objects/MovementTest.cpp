#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../level/TestLevelHost.h"
#include "TestNetWorld.h"
#include "level/Overworld.h"
#include "level/Tilemap.h"
#include "objects/ObjectEvents.h"

using namespace Brivell;

namespace {

constexpr uint32_t BlockingTile = 1u << 20; // type 1: TILE_BLOCKING
constexpr uint32_t ThrowThroughTile = 2u << 20; // type 2: TILE_THROW_THROUGH

// An object that records the flight events it receives.
class Mover : public TestObject {
public:
    using TestObject::TestObject;
    bool onWasPelt(AbstractLevelEntity& object, AbstractLevelEntity* thrower) override
    {
        pelts.push_back({&object, thrower});
        return peltAccepted;
    }
    void onThrowLanded(AdvancedLevelObject* thrower) override { landings.push_back(thrower); }

    std::vector<std::pair<AbstractLevelEntity*, AbstractLevelEntity*>> pelts;
    bool peltAccepted = true;
    std::vector<AdvancedLevelObject*> landings;
};

// A ready standalone level of 1024 x 1024 pixels with an empty tile layer 0.
class Movement : public ::testing::Test {
protected:
    Movement()
        : level(host.addLevel("field"))
    {
        level.setSize(1024, 1024);
        level.getOrCreateLayer(0);
        level.setState(LEVEL_STATE_READY);
    }
    ~Movement() override
    {
        for (AbstractLevelEntity* entity : placed)
            if (Level* in = entity->getLevel())
                in->removeEntity(entity);
    }

    Mover& place(double x, double y, Level* in = nullptr)
    {
        movers.push_back(std::make_unique<Mover>(in ? in : &level, x, y));
        Mover& mover = *movers.back();
        mover.getLevel()->addEntity(&mover);
        placed.push_back(&mover);
        return mover;
    }
    void wall(uint32_t column, uint32_t row, uint32_t tile = BlockingTile)
    {
        level.getLayer(0)->setTile(column, row, tile);
    }
    // Walks the entity in its grid as the object update does after each move.
    void regrid(AbstractLevelEntity& entity) { entity.getLevel()->getEntityGrid()->update(&entity); }
    bool inGrid(AbstractLevelEntity& entity)
    {
        std::vector<AbstractLevelEntity*> found;
        level.getEntityGrid()->queryIntoList(entity, true, found, nullptr, nullptr);
        return std::find(found.begin(), found.end(), &entity) != found.end();
    }

    TestNetEngine engine;
    RecordingRelay relay;
    TestLevelHost host;
    Level& level;
    std::vector<std::unique_ptr<Mover>> movers;
    std::vector<AbstractLevelEntity*> placed;
};

} // namespace

TEST_F(Movement, SpeedSettersReportChange)
{
    Mover& o = place(0, 0);
    EXPECT_TRUE(o.setHSpeed(2));
    o.clearFlags(ENTITY_STATUS_MOVED);
    EXPECT_FALSE(o.setHSpeed(2));
    EXPECT_FALSE(o.setVSpeed(0));
    EXPECT_FALSE(o.hasFlags(ENTITY_STATUS_MOVED));
}

// Start position, speed, and where one call with dt 0.5 and sliding off leaves the entity.
TEST_F(Movement, MovesByTable)
{
    wall(40, 20); // a tile at (640, 320)
    struct Case {
        const char* what;
        double x, y, hspeed, vspeed;
        double endX, endY;
    };
    const Case cases[] = {
        {"open ground", 100, 100, 3, 0, 101.5, 100},
        {"diagonal open ground", 100, 100, -4, 6, 98, 103},
        {"right border: flush, horizontal part dropped", 990, 100, 10, 4, 992, 102},
        {"left border", 2, 100, -10, 0, 0, 100},
        {"bottom border", 100, 1000, 0, 80, 100, 992},
        {"wall face 1 pixel away is met", 640 - 33, 320, 3, 0, 640 - 32, 320},
        {"wall face touching stays", 640 - 32, 320, 3, 0, 640 - 32, 320},
        {"wall from the right", 657, 320, -3, 0, 656, 320},
        {"wall from above", 640, 320 - 33, 0, 3, 640, 320 - 32},
        {"diagonal into the wall's side slides along it", 640 - 33, 310, 3, 3, 640 - 32, 311.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mover& o = place(c.x, c.y);
        o.moveWithCollision(0.5, c.hspeed, c.vspeed, false);
        EXPECT_DOUBLE_EQ(o.getX(), c.endX);
        EXPECT_DOUBLE_EQ(o.getY(), c.endY);
        level.removeEntity(&o);
    }
}

// Moving right into a one-tile wall whose row below is free slides down 2.5 x dt per call, up to
// the next tile boundary and no further.
TEST_F(Movement, SlidingRoundACorner)
{
    wall(40, 20);
    Mover& o = place(640 - 16, 320, nullptr);
    o.setSize(16, 16);
    regrid(o);
    std::vector<double> ys;
    for (int call = 0; call < 8; ++call) {
        o.moveWithCollision(0.5, 3, 0, true);
        ys.push_back(o.getY());
    }
    EXPECT_EQ(ys, (std::vector<double> {321.25, 322.5, 323.75, 325, 326.25, 327.5, 328.75, 330}));
    for (int call = 0; call < 5; ++call)
        o.moveWithCollision(0.5, 3, 0, true);
    EXPECT_EQ(o.getY(), 336); // the next row boundary
    EXPECT_EQ(o.getX(), 640 - 16);
    o.moveWithCollision(0.5, 3, 0, true); // clear of the wall: on it goes
    EXPECT_EQ(o.getX(), 640 - 16 + 1.5);

    Mover& plain = place(640 - 16, 320);
    plain.setSize(16, 16);
    regrid(plain);
    plain.moveWithCollision(0.5, 3, 0, false);
    EXPECT_EQ(plain.getY(), 320);
}

// Other solid entities block; a carried or flying one does not, nor one that is not solid.
TEST_F(Movement, BlockingEntities)
{
    Mover& o = place(100, 100);
    Mover& block = place(140, 100);
    o.moveWithCollision(1, 10, 0, false);
    EXPECT_EQ(o.getX(), 108);

    TestPlayer carrier;
    carrier.setCarried(&block);
    o.moveWithCollision(1, 10, 0, false);
    EXPECT_EQ(o.getX(), 118);
    carrier.setCarried(nullptr);
    block.setSolid(false);
    o.moveWithCollision(1, 10, 0, false);
    EXPECT_EQ(o.getX(), 128);
}

TEST_F(Movement, PushRunsItsCourse)
{
    Mover& o = place(100, 100);
    o.startLinearMove(1, 0, 16.0);
    EXPECT_TRUE(o.hasFlags(ENTITY_STATUS_WANTS_UPDATE));
    int updates = 0;
    while (o.updateLinearMove(0.5))
        ++updates;
    EXPECT_EQ(updates, 32);
    EXPECT_EQ(o.getX(), 116);
    EXPECT_EQ(o.getY(), 100);
    EXPECT_EQ(o.getLinearMove(), nullptr);

    Mover levelless(nullptr, 0, 0);
    levelless.startLinearMove(1, 0, 16.0);
    EXPECT_FALSE(levelless.updateLinearMove(0.5));
}

TEST_F(Movement, ThrowToTheRightLandsAfterTwelveTicks)
{
    Mover& pot = place(100, 100);
    auto* thrower = new TestPlayer(&level, 50, 100);
    ASSERT_TRUE(engine.addEntity(thrower, false));
    pot.markPropertyChanged(PROP_X, false);
    pot.startThrow(thrower, 100, 100, 3);
    EXPECT_TRUE(pot.hasFlags(ENTITY_STATUS_IN_FLIGHT));
    EXPECT_FALSE(pot.isPropertyMarked(PROP_X));
    EXPECT_FALSE(pot.blocksMovement(nullptr));
    int ticks = 0;
    while (pot.getThrowFlight() && ticks < 100) {
        pot.updateThrowFlight(0.5);
        ++ticks;
    }
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(pot.getX(), 220);
    EXPECT_EQ(pot.getY(), 132);
    EXPECT_FALSE(pot.hasFlags(ENTITY_STATUS_IN_FLIGHT));
    EXPECT_TRUE(pot.isPropertyMarked(PROP_X) && pot.isPropertyMarked(PROP_Y));
    EXPECT_EQ(pot.landings, (std::vector<AdvancedLevelObject*> {thrower}));
    EXPECT_TRUE(inGrid(pot));
    engine.removeEntity(thrower);
    engine.deleteRemovedEntities();
}

// High in the air a flight passes over a wall; lower down a wall ahead stops it on its near side.
// Throw-through tiles never stop it.
TEST_F(Movement, ThrowAgainstWalls)
{
    struct Case {
        const char* what;
        uint32_t column;
        uint32_t tile;
        double landX;
    };
    const Case cases[] = {
        {"wall under the first positions", 7, BlockingTile, 220},
        {"wall further on", 12, BlockingTile, 192 - 32},
        {"throw-through wall", 12, ThrowThroughTile, 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        level.getLayer(0)->fill(TILE_EMPTY);
        for (uint32_t row = 0; row < 20; ++row)
            wall(c.column, row, c.tile);
        Mover& pot = place(100, 100);
        pot.startThrow(nullptr, 100, 100, 3);
        for (int tick = 0; tick < 20 && pot.getThrowFlight(); ++tick)
            pot.updateThrowFlight(0.5);
        EXPECT_EQ(pot.getThrowFlight(), nullptr);
        EXPECT_DOUBLE_EQ(pot.getX(), c.landX);
        EXPECT_EQ(pot.landings.size(), 1u);
        level.removeEntity(&pot);
    }
}

// A flight hits an entity that handles onWasPelt once; a refused hit leaves no block, so the next
// tick hits again.
TEST_F(Movement, FlightPeltsTargetsOnce)
{
    Mover& pot = place(100, 100);
    Mover& keen = place(160, 110);
    Mover& refusing = place(160, 150);
    Mover& deaf = place(160, 110);
    keen.enableEvents(OBJECT_EVENT_WAS_PELT);
    refusing.enableEvents(OBJECT_EVENT_WAS_PELT);
    refusing.peltAccepted = false;
    pot.enableEvents(OBJECT_EVENT_WAS_PELT);
    pot.startThrow(nullptr, 100, 100, 3);
    while (pot.getThrowFlight())
        pot.updateThrowFlight(0.5);
    EXPECT_EQ(keen.pelts.size(), 1u);
    EXPECT_TRUE(keen.hasTimer("__blockPelt"));
    EXPECT_GT(refusing.pelts.size(), 1u);
    EXPECT_FALSE(refusing.hasTimer("__blockPelt"));
    EXPECT_TRUE(deaf.pelts.empty());
    EXPECT_TRUE(pot.pelts.empty());
    EXPECT_EQ(keen.pelts[0].first, &pot);
}

TEST_F(Movement, KnockbackRunsThirteenUpdatesAtHalfSteps)
{
    Mover& o = place(100, 100);
    EXPECT_TRUE(o.hurt(1, 0, 1.0));
    EXPECT_FALSE(o.hurt(0, 1, 1.0)); // still knocked back
    int updates = 0;
    while (o.getHurtTimer() > 0) {
        EXPECT_TRUE(o.updateHurt(0.5, true));
        ++updates;
    }
    EXPECT_EQ(updates, 13);
    EXPECT_DOUBLE_EQ(o.getX(), 197.5);
    EXPECT_FALSE(o.updateHurt(0.5, true));
    EXPECT_FALSE(o.hurt(1, 0, 1.0)); // within 500 ms
    o.updateTimers(10); // 500 ms on
    EXPECT_TRUE(o.hurt(1, 0, 1.0));
}

TEST_F(Movement, HurtFromAPointPushesAwayFromIt)
{
    Mover& centred = place(100, 100);
    EXPECT_TRUE(centred.hurtFrom(116, 116, 1.0));
    EXPECT_EQ(centred.getKnockbackX(), 0);
    EXPECT_EQ(centred.getKnockbackY(), 0);

    Mover& o = place(300, 100);
    EXPECT_TRUE(o.hurtFrom(316 - 3, 116 - 4, 1.0));
    EXPECT_DOUBLE_EQ(o.getKnockbackX(), 0.6);
    EXPECT_DOUBLE_EQ(o.getKnockbackY(), 0.8);
}

// A knockback stops at walls and, like moves, at the bounds of the world, so the entity stays in
// its grid where queries find it.
TEST_F(Movement, KnockbackStopsAtWallsAndWorldBounds)
{
    wall(20, 6); // a tile at (320, 96)
    Mover& o = place(320 - 32 - 5, 90);
    ASSERT_TRUE(o.hurt(1, 0, 0));
    for (int i = 0; i < 13; ++i)
        o.updateHurt(0.5, true);
    EXPECT_EQ(o.getX(), 320 - 32 - 5);

    Mover& edge = place(1024 - 32 - 20, 500);
    ASSERT_TRUE(edge.hurt(1, -1, 0));
    for (int i = 0; i < 13; ++i) {
        edge.updateHurt(0.5, true);
        regrid(edge);
    }
    EXPECT_EQ(edge.getX(), 1024 - 32);
    EXPECT_EQ(edge.getY(), 500 - 97.5);
    EXPECT_TRUE(inGrid(edge));
}

TEST_F(Movement, CarryingRefusesItselfAndItsCarriers)
{
    Mover& a = place(0, 0);
    Mover& b = place(0, 0);
    Mover& c = place(0, 0);
    a.setCarried(&a);
    EXPECT_EQ(a.getCarried(), nullptr);
    a.setCarried(&b);
    b.setCarried(&c);
    c.setCarried(&a); // a carries c further up
    c.setCarried(&b); // b carries c directly
    EXPECT_EQ(c.getCarried(), nullptr);
    EXPECT_EQ(a.getCarrier(), nullptr);
    EXPECT_EQ(b.getCarrier(), &a);
    // Taking over a load from another carrier is still allowed.
    Mover& d = place(0, 0);
    d.setCarried(&c);
    EXPECT_EQ(c.getCarrier(), &d);
    EXPECT_EQ(b.getCarried(), nullptr);
}

// In a world map, a point beyond the entity's level is read from the level there once it is ready.
TEST_F(Movement, TileAtLooksIntoReadyNeighbours)
{
    Overworld map(&host, HashedString("pair"));
    ASSERT_TRUE(
        map.loadFromLines({"WORLDMAP", "WIDTH 2", "HEIGHT 1", "LEVELNAMES", "left,right", "LEVELNAMESEND"}));
    Level& left = *host.findLevel("left");
    Level& right = *host.findLevel("right");
    for (Level* each : {&left, &right})
        each->getOrCreateLayer(0)->setTile(1, 2, 0x123);
    left.setState(LEVEL_STATE_READY);
    Mover& o = place(10, 10, &left);
    EXPECT_EQ(o.getTileAt(0, 16, 32), 0x123u);
    EXPECT_EQ(o.getTileAt(0, 15, 32), TILE_EMPTY);
    EXPECT_EQ(o.getTileAt(1, 16, 32), 0u); // no such layer
    EXPECT_EQ(o.getTileAt(0, 1024 + 16, 32), 0u); // the neighbour is not ready
    right.setState(LEVEL_STATE_READY);
    EXPECT_EQ(o.getTileAt(0, 1024 + 16, 32), 0x123u);
    EXPECT_EQ(o.getTileAt(0, -16, 32), 0u);
    EXPECT_EQ(o.getTileAt(0, 1e300, 32), 0u);
    left.removeEntity(&o);
}
