/*
 * Tests one engine step. update sets GAME_DELTA and adds to GAME_CYCLES. It collects script
 * garbage once the live object count passes a threshold, and it runs entities that want updates.
 * Deleting removed entities is left to a separate call. The tests also check what construction
 * sets up.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/TestEngine.h"
#include "tests/level/TestEntity.h"

using namespace Brivell;

TEST(MorvaEngineTick, GameDeltaAndGameCyclesFollowTheSteps)
{
    TestEngine engine;
    EXPECT_EQ(engine.global("GAME_CYCLES"), "null"); // not there before the first tick
    for (double dt : {1.0, 0.5, 0.5})
        engine.update(dt);
    // The steps 1.0 + 0.5 + 0.5 add up to 2.0; GAME_DELTA keeps only the last step.
    EXPECT_DOUBLE_EQ(engine.getGameCycles(), 2.0);
    EXPECT_DOUBLE_EQ(sgs_GlobalReal(engine.getScriptEngine(), "GAME_CYCLES"), 2.0);
    EXPECT_DOUBLE_EQ(sgs_GlobalReal(engine.getScriptEngine(), "GAME_DELTA"), 0.5);
}

TEST(MorvaEngineTick, CollectsCyclesAboveTheThreshold)
{
    TestEngine engine;
    engine.update(0.5);
    // The first threshold is 5000 objects.
    EXPECT_DOUBLE_EQ(engine.threshold(), 5000.0);
    engine.define("global keep = []; for (i = 0; i < 6000; i++) keep.push({});");
    const ptrdiff_t live = sgs_Stat(engine.getScriptEngine(), SGS_STAT_OBJCOUNT);
    ASSERT_GT(live, 6000);
    engine.update(0.5);
    // More than 6000 live objects pass the threshold, so a collection runs and the new threshold
    // becomes the live count plus 5000.
    EXPECT_DOUBLE_EQ(engine.threshold(), double(live) + 5000.0);
    engine.update(0.5); // no more objects: no further collection, the threshold stays
    EXPECT_DOUBLE_EQ(engine.threshold(), double(live) + 5000.0);
}

TEST(MorvaEngineTick, ConstructionAddsTheWorkingDirectoryAndTheCrcTable)
{
    TestEngine engine;
    ASSERT_FALSE(engine.getResourceManager().getSearchDirectories().empty());
    EXPECT_TRUE(std::filesystem::equivalent(engine.getResourceManager().getSearchDirectories().front(), "."));
    EXPECT_EQ(crc32(engine.getCrcTable(), "123456789"), 0xCBF43926u);
    EXPECT_NE(engine.getServerTable(), nullptr);
    EXPECT_EQ(engine.getViewRect().width, 0);
    EXPECT_EQ(engine.getLocalPlayer(), nullptr);
}

TEST(MorvaEngineTick, UpdatesEntitiesWithTheStepAndDeletesOnlyWhenAsked)
{
    TestEngine engine;
    auto* e = new TestEntity;
    e->setFlags(ENTITY_STATUS_WANTS_UPDATE);
    e->setTimer("t", 100);
    double seenDelta = -1;
    e->onUpdate = [&](double dt) {
        seenDelta = sgs_GlobalReal(engine.getScriptEngine(), "GAME_DELTA");
        e->updateTimers(dt);
        return true;
    };
    bool deleted = false;
    e->onDestroy = [&] { deleted = true; };
    ASSERT_TRUE(engine.addEntity(e, true));
    engine.update(1.0);
    EXPECT_DOUBLE_EQ(seenDelta, 1.0); // GAME_DELTA is set before the entities run
    // The timer started at 100 and stands at 50 after a step of 1.0; the next step makes it expire
    // once.
    EXPECT_DOUBLE_EQ(e->getTimer("t"), 50.0);
    engine.update(1.0);
    EXPECT_EQ(e->expired.size(), 1u);
    engine.removeEntity(e);
    engine.update(1.0);
    EXPECT_FALSE(deleted); // the main loop deletes, after the tick
    engine.deleteRemovedEntities();
    EXPECT_TRUE(deleted);
}
