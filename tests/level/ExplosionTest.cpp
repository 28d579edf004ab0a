/*
 * Tests QuarnExplosion and QuarnSpriteExplosion in a ready 2048 x 2048 level. The fixture owns
 * every entity it places and takes each out of the level on teardown; areasOf reads the areas one
 * update hits by placing a level-sized Target that refuses every hit and then hiding it. The cases
 * cover size and areas from power and mask, power clamping, the number of updates before removal,
 * which entities are offered a hit and how often, and a blast with no level.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "level/Level.h"
#include "level/QuarnExplosion.h"
#include "tests/level/TestEntity.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

// A networked entity that records each blast overlap it is offered.
class Target : public TestEntity {
public:
    using TestEntity::TestEntity;
    // Only networked, visible entities are offered hits, so the target reports itself as
    // networked.
    bool isNetworkEntity() const override { return true; }
    bool onWasExploded(QuarnExplosion&, const Rectangle& overlap) override
    {
        hits.push_back(overlap);
        if (onHit)
            onHit();
        // A refusal leaves the entity open to be offered the hit again.
        return accepts;
    }

    bool accepts = true;
    std::vector<Rectangle> hits;
    std::function<void()> onHit;
};

struct ExplosionTest : ::testing::Test {
    ExplosionTest()
    {
        level.setSize(2048, 2048);
        level.setState(LEVEL_STATE_READY);
    }
    ~ExplosionTest() override
    {
        // The destructor body runs before any member is destroyed, so each entity leaves the level
        // while it is still alive.
        for (const std::unique_ptr<AbstractLevelEntity>& entity : placed)
            level.removeEntity(entity.get());
    }
    // An entity in the level for the rest of the test.
    template <typename T, typename... Args> T& place(Args&&... args)
    {
        // placed owns the entity, and the cast is to the type that was just built.
        T& entity = static_cast<T&>(*placed.emplace_back(std::make_unique<T>(std::forward<Args>(args)...)));
        level.addEntity(&entity);
        return entity;
    }
    // The areas one update of a blast at (500, 500) hits, as a target covering the level is
    // offered them (each overlap is the area itself).
    std::vector<Rectangle> areasOf(int64_t power, uint32_t mask)
    {
        // Refusing keeps this target offered every area; hidden afterwards, it drops out of later
        // calls in the same test.
        Target& everything = place<Target>(0, 0, 2048, 2048);
        everything.accepts = false;
        QuarnExplosion blast(&level, 500, 500, power, mask);
        (void)blast.update(0.5);
        everything.setVisible(false); // out of the next case
        return everything.hits;
    }

    TestLevelHost host;
    Level level {&host, 0, 0, "blast.nw"};
    std::vector<std::unique_ptr<AbstractLevelEntity>> placed;
};

bool sameRect(const Rectangle& a, const Rectangle& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

TEST_F(ExplosionTest, PiecesGiveTheirAreasInOrder)
{
    struct Case {
        int64_t power;
        uint32_t mask;
        int32_t size;
        std::vector<Rectangle> areas;
    };
    // The side is power * 64 + 32, giving 96 for power 1, 160 for 2 and 32 for 0; with power 1 and
    // mask 31 the areas are a 96-long horizontal bar at y 532 and then a vertical bar at x 532,
    // and smaller masks drop or shorten pieces.
    const std::vector<Case> cases = {
        {1, 31, 96, {{500, 532, 96, 32}, {532, 500, 32, 96}}},
        {2, 8, 160, {{596, 564, 64, 32}}},
        {0, 1, 32, {{500, 500, 32, 32}}},
        {1, 2 | 4, 96, {{500, 532, 32, 32}, {532, 500, 32, 32}}},
        {1, 1 | 2 | 8 | 16, 96, {{500, 532, 96, 32}, {532, 564, 32, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "power " << c.power << " mask " << c.mask);
        QuarnExplosion blast(&level, 500, 500, c.power, c.mask);
        EXPECT_EQ(blast.getWidth(), c.size);
        EXPECT_EQ(blast.getHeight(), c.size);
        EXPECT_FALSE(blast.isSolid());
        EXPECT_TRUE(blast.hasFlags(ENTITY_STATUS_WANTS_UPDATE));
        const std::vector<Rectangle> areas = areasOf(c.power, c.mask);
        ASSERT_EQ(areas.size(), c.areas.size());
        for (size_t i = 0; i < areas.size(); ++i)
            EXPECT_TRUE(sameRect(areas[i], c.areas[i])) << i << ": " << areas[i].x << "," << areas[i].y << " "
                                                        << areas[i].width << "x" << areas[i].height;
    }
}

// The power goes out in one byte, and larger arms would overflow the size.
TEST_F(ExplosionTest, PowerIsClampedTo0To255)
{
    // -4 rises to 0, and 1000 and 2^40 fall to 255, which gives a side of 255 * 64 + 32 = 16352.
    const std::pair<int64_t, uint32_t> cases[] = {{-4, 0}, {255, 255}, {1000, 255}, {int64_t(1) << 40, 255}};
    for (const auto& [power, clamped] : cases) {
        QuarnExplosion blast(&level, 0, 0, power, 31);
        EXPECT_EQ(blast.getPower(), clamped) << power;
        EXPECT_EQ(blast.getWidth(), int32_t(clamped * 64 + 32)) << power;
    }
}

TEST_F(ExplosionTest, PhasesRunOutAtEachStep)
{
    struct Case {
        double dt;
        int ticks;
    };
    // At 0.625 phase per unit, as the last test shows, 12 half steps reach 3.75 and the 13th
    // reaches 4.0625, while 6 full steps reach 3.75 and the 7th reaches 4.375, so removal comes
    // with the step that passes a limit between 3.75 and 4.0625.
    for (const Case c : {Case {0.5, 13}, Case {1.0, 7}}) {
        SCOPED_TRACE(c.dt);
        QuarnExplosion blast(&level, 0, 0, 1, 31);
        int ticks = 0;
        while (!blast.hasFlags(ENTITY_STATUS_REMOVED) && ticks < 100) {
            EXPECT_DOUBLE_EQ(blast.getPhase(), ticks * c.dt * QuarnExplosion::PhasePerUnit);
            EXPECT_TRUE(blast.update(c.dt));
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks);
    }
    // The sprite burst runs out after 11 half steps.
    QuarnSpriteExplosion burst(&level, 0, 0, 3);
    EXPECT_EQ(burst.getWidth(), 32);
    EXPECT_EQ(burst.getKind(), ENTITY_KIND_SPRITE_EXPLOSION);
    EXPECT_FALSE(burst.isSolid());
    int ticks = 0;
    while (!burst.hasFlags(ENTITY_STATUS_REMOVED) && ticks < 100) {
        (void)burst.update(0.5);
        ++ticks;
    }
    EXPECT_EQ(ticks, 11);
    EXPECT_EQ(host.removed.size(), 3u);
}

// One hit per entity within 500 ms, from this explosion and from the next; an entity that refuses
// the hit is offered it again. Invisible entities, non-networked ones and other explosions are not.
TEST_F(ExplosionTest, EachEntityIsHitOncePer500Ms)
{
    // accepting lies in the horizontal bar only and refusing in both bars, while hidden is
    // invisible; the plain TestEntity is not networked and the placed QuarnExplosion is another
    // blast, so none of the last three is offered a hit.
    Target& accepting = place<Target>(510, 530, 16, 16);
    Target& refusing = place<Target>(540, 530, 16, 16);
    Target& hidden = place<Target>(520, 540, 16, 16);
    refusing.accepts = false;
    hidden.setVisible(false);
    place<TestEntity>(520, 540, 16, 16);
    place<QuarnExplosion>(&level, 500, 500, 0, 1);

    QuarnExplosion blast(&level, 500, 500, 1, 31);
    for (int tick = 0; tick < 13; ++tick)
        (void)blast.update(0.5);
    ASSERT_EQ(accepting.hits.size(), 1u);
    // The overlap is cut to the bar: the entity's rows 530 to 546 meet the bar's 532 to 564 in 14
    // rows.
    EXPECT_TRUE(sameRect(accepting.hits[0], Rectangle(510, 532, 16, 14)));
    EXPECT_EQ(refusing.hits.size(), 26u); // both bars, every tick
    EXPECT_TRUE(hidden.hits.empty());

    QuarnExplosion second(&level, 500, 500, 1, 31);
    (void)second.update(0.5);
    EXPECT_EQ(accepting.hits.size(), 1u);
    // The lock runs out with the entity's own timers, after which the next update hits it again.
    accepting.updateTimers(10); // 500 ms
    (void)second.update(0.5);
    EXPECT_EQ(accepting.hits.size(), 2u);
}

TEST_F(ExplosionTest, HitWalkSkipsRemovedEntitiesAndStopsWithTheExplosion)
{
    Target& first = place<Target>(510, 530, 8, 8);
    Target& second = place<Target>(520, 530, 8, 8);
    QuarnExplosion blast(&level, 500, 500, 1, 31);
    // Whichever the grid offers first takes the other out of the world.
    first.onHit = [&] { second.setFlags(ENTITY_STATUS_REMOVED); };
    second.onHit = [&] { first.setFlags(ENTITY_STATUS_REMOVED); };
    (void)blast.update(0.5);
    // Whichever target was hit first removed the other, and removed entities are skipped.
    EXPECT_EQ(first.hits.size() + second.hits.size(), 1u);

    Target& third = place<Target>(540, 530, 8, 8);
    Target& fourth = place<Target>(550, 530, 8, 8);
    QuarnExplosion removedByHit(&level, 500, 500, 1, 31);
    // Each hook takes the blast itself out of the host, which ends the walk after one hit, and the
    // unchanged phase shows the update did not go on to advance it.
    third.onHit = fourth.onHit = [&] { host.removeLevelEntity(removedByHit); };
    (void)removedByHit.update(0.5);
    EXPECT_EQ(third.hits.size() + fourth.hits.size(), 1u);
    EXPECT_EQ(removedByHit.getPhase(), 0.0);
}

TEST(Explosion, WithoutALevelItHitsNothingAndStillAdvances)
{
    QuarnExplosion blast(nullptr, 0, 0, 2, 31);
    EXPECT_TRUE(blast.update(1.0));
    EXPECT_DOUBLE_EQ(blast.getPhase(), 0.625);
    EXPECT_EQ(blast.getKind(), ENTITY_KIND_EXPLOSION);
    // The draw depth of 2.0 differs from the base entity's 0.0.
    EXPECT_DOUBLE_EQ(blast.getDrawDepth(), 2.0);
}
