/*
 * Exercises the base entity behaviour through TestEntity, which records expired timer names in
 * expired and can run onExpire and onDestroy hooks. The tests cover the starting state, status
 * flags and the event mask, setX and setY reporting a change and marking movement, the level name
 * that outlives the level pointer, base hooks that report nothing handled, deletion through
 * RefCounter, and named timers counted down by updateTimers and walked in ascending hash order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "level/Level.h"
#include "tests/level/TestEntity.h"

using namespace Brivell;

TEST(AbstractLevelEntity, NewEntityIsVisibleSolidAndUnregistered)
{
    TestEntity e(3.5, -2);
    // The fresh flag word is 12, and the next test shows it drops to 0 once solid and visible are
    // both switched off, so nothing else is set at creation.
    EXPECT_EQ(e.getStatusFlags(), 12u);
    EXPECT_TRUE(e.isVisible());
    EXPECT_TRUE(e.isSolid());
    // A null other entity is accepted, and a solid entity blocks movement.
    EXPECT_TRUE(e.blocksMovement(nullptr));
    EXPECT_EQ(e.getEventMask(), 0u);
    EXPECT_EQ(e.getId(), -1);
    EXPECT_EQ(e.getLevel(), nullptr);
    EXPECT_EQ(e.getLevelName().text(), "");
    EXPECT_DOUBLE_EQ(e.getX(), 3.5);
    EXPECT_DOUBLE_EQ(e.getY(), -2);
    EXPECT_FALSE(e.hasTimers());
    EXPECT_EQ(e.inGrid, 0);
}

TEST(AbstractLevelEntity, FlagsEventsAndToggles)
{
    TestEntity e;
    e.setSolid(false);
    EXPECT_FALSE(e.isSolid());
    EXPECT_FALSE(e.blocksMovement(&e));
    e.setVisible(false);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.getStatusFlags(), 0u);
    e.setFlags(ENTITY_STATUS_HELD | ENTITY_STATUS_ASLEEP);
    EXPECT_TRUE(e.hasFlags(ENTITY_STATUS_HELD));
    EXPECT_TRUE(e.hasFlags(ENTITY_STATUS_HELD | ENTITY_STATUS_REMOVED)); // any of the bits
    e.clearFlags(ENTITY_STATUS_HELD);
    EXPECT_FALSE(e.hasFlags(ENTITY_STATUS_HELD));
    EXPECT_TRUE(e.hasFlags(ENTITY_STATUS_ASLEEP));
    // enableEvents adds bits to the mask instead of replacing it: 128 and then 1 leave 129.
    e.enableEvents(128);
    e.enableEvents(1);
    EXPECT_TRUE(e.hasEvent(128));
    EXPECT_FALSE(e.hasEvent(2));
    EXPECT_EQ(e.getEventMask(), 129u);
}

TEST(AbstractLevelEntity, SetXAndSetYReportChangesAndMarkMoved)
{
    struct Case {
        double value;
        bool changed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each entity starts at 10, so setting 10 reports no change and leaves MOVED clear, while 11,
    // -0.0 and NaN each differ and report true with MOVED set; NaN counts as a change because it
    // never compares equal.
    const Case cases[] = {{10, false}, {11, true}, {-0.0, true}, {nan, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new entity for each axis keeps a MOVED flag set by setX out of the setY check.
        TestEntity ex(10, 10);
        EXPECT_EQ(ex.setX(c.value), c.changed);
        EXPECT_EQ(ex.hasFlags(ENTITY_STATUS_MOVED), c.changed);
        TestEntity ey(10, 10);
        EXPECT_EQ(ey.setY(c.value), c.changed);
        EXPECT_EQ(ey.hasFlags(ENTITY_STATUS_MOVED), c.changed);
    }
    TestEntity e(0, 0);
    e.setRect(50, 50, 1, 1); // entities move through setX and setY only
    EXPECT_DOUBLE_EQ(e.getX(), 0);
    EXPECT_FALSE(e.hasFlags(ENTITY_STATUS_MOVED));
}

TEST(AbstractLevelEntity, LevelNameIsKeptWhenLevelGoes)
{
    TestEntity e;
    // A level made with no host is enough for setLevel to take its name.
    Level level(nullptr, 0, 0, "other.nw");
    e.setLevel(&level);
    EXPECT_EQ(e.getLevel(), &level);
    EXPECT_EQ(e.getLevelName().text(), "other.nw");
    e.setLevelName("start.nw");
    // With the level cleared, the name comes from setLevelName, and its hash matches a fresh hash
    // of the same text.
    e.setLevel(nullptr);
    EXPECT_EQ(e.getLevelName().text(), "start.nw");
    EXPECT_EQ(e.getLevelName().hash(), HashedString("start.nw").hash());
}

TEST(AbstractLevelEntity, BaseOperationsReportNothingHandled)
{
    TestEntity e;
    Rectangle area(0, 0, 1, 1);
    EXPECT_FALSE(e.isNetworkEntity());
    // The qualified calls reach the base versions past any TestEntity overrides.
    EXPECT_FALSE(e.AbstractLevelEntity::needsNetworkId());
    EXPECT_FALSE(e.AbstractLevelEntity::onTimerExpired("t"));
    EXPECT_FALSE(e.onCreated());
    EXPECT_FALSE(e.onDestroyed());
    EXPECT_FALSE(e.onTimeout(true));
    EXPECT_FALSE(e.onWasThrown());
    EXPECT_FALSE(e.onWasHit(area, nullptr, 1.0));
    EXPECT_FALSE(e.onSpareEvent());
    EXPECT_FALSE(e.onWasPelt(e, nullptr));
    EXPECT_EQ(e.getPushPower(), 0);
    EXPECT_EQ(e.getPullPower(), 0);
    EXPECT_EQ(e.getCarryPower(), 0);
    EXPECT_DOUBLE_EQ(e.getDrawDepth(), 0.0);
}

TEST(AbstractLevelEntity, DeletedThroughEitherBase)
{
    bool destroyed = false;
    auto* e = new TestEntity;
    e->onDestroy = [&] { destroyed = true; };
    // Deleting through the RefCounter pointer must still run the TestEntity destructor, which sets
    // destroyed.
    RefCounter* counted = e;
    delete counted;
    EXPECT_TRUE(destroyed);
}

TEST(AbstractLevelEntityTimers, SetGetRemove)
{
    TestEntity e;
    // A missing timer reads as 0, and removing it does nothing.
    EXPECT_DOUBLE_EQ(e.getTimer("missing"), 0.0);
    e.removeTimer("missing");
    e.setTimer("a", 500);
    e.setTimer("a", 700); // overwrites
    EXPECT_TRUE(e.hasTimer("a"));
    EXPECT_TRUE(e.hasTimers());
    EXPECT_DOUBLE_EQ(e.getTimer("a"), 700.0);
    e.removeTimer("a");
    EXPECT_FALSE(e.hasTimer("a"));
    EXPECT_FALSE(e.hasTimers());
}

TEST(AbstractLevelEntityTimers, CountDownBy50MillisecondsPerStepUnit)
{
    TestEntity e;
    e.setTimer("t", 500);
    // Each step unit takes 50 ms, so two updates of 1.0 bring 500 down to 400 and the eight below
    // take the last 400 to zero.
    e.updateTimers(1.0);
    e.updateTimers(1.0);
    EXPECT_DOUBLE_EQ(e.getTimer("t"), 400.0);
    for (int i = 0; i < 8; ++i)
        e.updateTimers(1.0);
    EXPECT_FALSE(e.hasTimer("t"));
    // The expired timer is removed and reported once, and a further update reports nothing new.
    ASSERT_EQ(e.expired.size(), 1u);
    EXPECT_EQ(e.expired[0], "t");
    e.updateTimers(1.0);
    EXPECT_EQ(e.expired.size(), 1u);
}

TEST(AbstractLevelEntityTimers, ZeroExpiresAtNextUpdateWhateverTheStep)
{
    for (double dt : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(dt);
        TestEntity e;
        // Even a step of 0 expires a timer set to 0.
        e.setTimer("z", 0);
        e.updateTimers(dt);
        EXPECT_EQ(e.expired.size(), 1u);
        EXPECT_FALSE(e.hasTimers());
    }
}

TEST(AbstractLevelEntityTimers, HookThatRearmsItsTimerKeepsItWithTheNewValue)
{
    TestEntity e;
    e.setTimer("again", 50);
    e.onExpire = [&](const HashedString& name) { e.setTimer(name, 300); };
    // 50 ms runs out in one update of 1.0, so the hook fires in the first walk.
    e.updateTimers(1.0);
    EXPECT_EQ(e.expired.size(), 1u);
    EXPECT_DOUBLE_EQ(e.getTimer("again"), 300.0); // not counted down again in the same walk
}

TEST(AbstractLevelEntityTimers, HookMayRemoveOrAddOtherTimers)
{
    // Every name expires at once; the first name in hash order removes all others and adds one.
    TestEntity e;
    const HashedString names[] = {"alpha", "beta", "gamma", "delta"};
    for (const HashedString& n : names)
        e.setTimer(n, 10);
    // The walk meets timers in the order getTimers() begins with, so the first name is read from
    // there and not assumed.
    const HashedString first = e.getTimers().begin()->first;
    e.onExpire = [&](const HashedString& name) {
        if (!(name == first))
            return;
        for (const HashedString& n : names)
            e.removeTimer(n);
        e.setTimer("later", 1000);
    };
    e.updateTimers(1.0);
    // The hook removed the other three before the walk reached them, and the new timer at 1000
    // does not expire, so one name is reported and one timer is left.
    ASSERT_EQ(e.expired.size(), 1u);
    EXPECT_EQ(e.expired[0], first.text());
    EXPECT_TRUE(e.hasTimer("later"));
    EXPECT_EQ(e.getTimers().size(), 1u);
}

TEST(AbstractLevelEntityTimers, WalkInAscendingHashOrder)
{
    TestEntity e;
    const char* names[] = {"one", "two", "three", "four", "five"};
    for (const char* n : names)
        e.setTimer(n, 0);
    e.updateTimers(1.0);
    ASSERT_EQ(e.expired.size(), 5u);
    // Strictly ascending hashes show that all five zero timers expired in one walk, in hash order.
    for (size_t i = 1; i < e.expired.size(); ++i)
        EXPECT_LT(HashedString(e.expired[i - 1]).hash(), HashedString(e.expired[i]).hash());
}
