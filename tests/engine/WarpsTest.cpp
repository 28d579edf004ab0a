/*
 * Tests how the engine moves entities between levels. The cases are warps onto world maps and
 * plain levels, refusals for held entities and failed loads, carried chains, seamless hand-over
 * across a world-map border, waiting for a level by name, and sound broadcasts. Each test reads
 * the packets sent through the fixture's MessageLog and what players were told through the
 * engine's PlayerStepLog. readLevelChange decodes a level-change packet field by field, so its
 * reads must stay in the packet's order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/MessageTypes.h"
#include "level/Overworld.h"
#include "objects/NetProperty.h"
#include "tests/engine/WarpWorld.h"

using namespace Brivell;

namespace {

// The fields of a level-change packet, in the order readLevelChange reads them.
struct LevelChange {
    uint32_t id = 0;
    std::string level;
    uint32_t seamless = 0;
    uint32_t x = 0;
    uint32_t y = 0;
};

LevelChange readLevelChange(const SentMessage& message)
{
    ByteBuffer in(message.bytes.data(), uint32_t(message.bytes.size()));
    // The packet type byte comes first; a mismatch fails the test, but the remaining fields are
    // still read.
    EXPECT_EQ(in.readU8(), uint32_t(SERVER_PACKET_LEVEL_CHANGE));
    LevelChange change;
    change.id = in.readU24();
    change.level = in.readString(1);
    change.seamless = in.readU8();
    change.x = in.readU24();
    change.y = in.readU24();
    return change;
}

struct Warps : ::testing::Test {
    // A player that watches an entity learns of its moves.
    WarpEntity& watcherOf(WarpEntity& entity)
    {
        WarpEntity& viewer = engine.add(ENTITY_KIND_PLAYER, nullptr, 0, 0);
        (void)entity.markKnown(viewer);
        return viewer;
    }
    bool inGridAt(Level& level, AbstractLevelEntity& entity, double x, double y)
    {
        std::vector<AbstractLevelEntity*> found;
        // A 1 by 1 rectangle at the point finds the entity only if the grid places it over that
        // point.
        level.getEntityGrid()->queryIntoList(Rectangle(x, y, 1, 1), true, found, nullptr, nullptr);
        return std::find(found.begin(), found.end(), &entity) != found.end();
    }

    MessageLog log;
    WarpEngine engine;
};

} // namespace

// The point (1500, 200) of the sample world map lies in its second level, at (476, 200) there.
TEST_F(Warps, WorldMapWarpEntersTheLevelUnderThePoint)
{
    Level& start = engine.readyLevel("start.nw");
    WarpEntity& player = engine.add(ENTITY_KIND_PLAYER, &start, 10, 10);
    // The warp names the world map, not a level; the engine picks island2 from the point and loads
    // it.
    engine.warpEntity(player, "islands.qmap", 1500, 200);

    Level* island2 = engine.findLevel("island2.nw");
    ASSERT_NE(island2, nullptr);
    EXPECT_EQ(player.getLevel(), island2);
    EXPECT_EQ(island2->getState(), LEVEL_STATE_READY);
    // The entity keeps world-map coordinates, while the packet below carries 1500 less 1024, which
    // is 476.
    EXPECT_EQ(player.getX(), 1500);
    EXPECT_EQ(player.getY(), 200);
    EXPECT_TRUE(player.hasFlags(ENTITY_STATUS_ON_LINK));
    EXPECT_TRUE(island2->getPlayers().contains(&player));
    EXPECT_FALSE(start.getEntities().contains(&player));
    EXPECT_TRUE(inGridAt(*island2, player, 1501, 201));
    // One leave from start and one enter into island2.
    EXPECT_EQ(std::make_pair(player.leaves, player.enters), std::make_pair(1, 1));

    // The player is sent its level and the neighbour, both ready, and told where it went.
    std::set<std::string> sentLevels;
    // Names go into a set, since neither the order nor the count of level sends is checked.
    for (const auto& [to, name] : engine.playerSteps.levelsSent)
        sentLevels.insert(name);
    EXPECT_EQ(sentLevels, (std::set<std::string> {"island1.nw", "island2.nw"}));
    EXPECT_EQ(engine.findLevel("island1.nw")->getState(), LEVEL_STATE_READY);
    EXPECT_EQ(engine.playerSteps.forced, 1);
    const std::vector<SentMessage> own = log.to(player);
    ASSERT_EQ(own.size(), 1u);
    // The level change goes to the player itself over the reliable path.
    EXPECT_FALSE(own[0].unreliable);
    const LevelChange change = readLevelChange(own[0]);
    EXPECT_EQ(change.id, player.getNetworkId());
    EXPECT_EQ(change.level, "island2.nw");
    EXPECT_EQ(change.seamless, 0u);
    EXPECT_EQ(std::make_pair(change.x, change.y), std::make_pair(476u, 200u));
}

TEST_F(Warps, WarpInsideTheLevelOnlyMovesAndForcesThePosition)
{
    Level& start = engine.readyLevel("start.nw");
    WarpEntity& player = engine.add(ENTITY_KIND_PLAYER, &start, 10, 10);
    WarpEntity& viewer = watcherOf(player);
    engine.warpEntity(player, "start.nw", 600, 700);

    // A warp within the entity's own level moves it without a leave or an enter, so no packet goes
    // out; the X and Y properties are marked instead.
    EXPECT_EQ(std::make_pair(player.getX(), player.getY()), std::make_pair(600.0, 700.0));
    EXPECT_TRUE(player.hasFlags(ENTITY_STATUS_ON_LINK));
    EXPECT_TRUE(player.isPropertyMarked(PROP_X));
    EXPECT_TRUE(player.isPropertyMarked(PROP_Y));
    EXPECT_EQ(engine.playerSteps.forced, 1);
    // forcePosition and clearMovedByClient are each asked for once.
    EXPECT_EQ(engine.playerSteps.cleared, 1);
    EXPECT_TRUE(log.sent.empty());
    EXPECT_TRUE(log.to(viewer).empty());
    EXPECT_EQ(player.enters, 0);
    EXPECT_TRUE(inGridAt(start, player, 601, 701));
    // The grid entry moved with the entity.
    EXPECT_FALSE(inGridAt(start, player, 11, 11));
}

// A warp to a level that cannot be read, or by a held entity, changes nothing.
TEST_F(Warps, WarpToFailedLevelOrOfHeldEntityDoesNothing)
{
    Level& start = engine.readyLevel("start.nw");
    WarpEntity& player = engine.add(ENTITY_KIND_PLAYER, &start, 10, 10);
    engine.warpEntity(player, "nowhere.nw", 5, 5);
    // The failed level is still recorded under its name, with state FAILED.
    EXPECT_EQ(engine.findLevel("nowhere.nw")->getState(), LEVEL_STATE_FAILED);
    engine.readyLevel("other.nw");
    player.setFlags(ENTITY_STATUS_HELD);
    engine.warpEntity(player, "other.nw", 5, 5);
    // Once held, the entity is refused both a plain warp and a world-map warp.
    engine.warpEntity(player, "islands.qmap", 1500, 5);
    EXPECT_EQ(player.getLevel(), &start);
    EXPECT_EQ(player.getX(), 10);
    EXPECT_TRUE(log.sent.empty());
    // moveEntityToLevel reports the same refusal as false.
    EXPECT_FALSE(engine.moveEntityToLevel(player, "other.nw", engine.findLevel("other.nw"), 0, 0, false));
}

// A world map whose level under the point is named like a world map: that name is taken as a
// level, once, and the warp ends.
TEST_F(Warps, WorldMapNameIsResolvedOncePerWarp)
{
    // A 1 by 1 world map whose only level name is loop.qmap itself.
    engine.writeFile("loop.qmap", "WORLDMAP\nWIDTH 1\nHEIGHT 1\nLEVELNAMES\nloop.qmap\nLEVELNAMESEND\n");
    Level& start = engine.readyLevel("start.nw");
    WarpEntity& player = engine.add(ENTITY_KIND_PLAYER, &start, 10, 10);
    engine.warpEntity(player, "loop.qmap", 100, 100);
    Level* loop = engine.findLevel("loop.qmap");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->getState(), LEVEL_STATE_FAILED); // the world map's file is no level
    EXPECT_EQ(player.getLevel(), &start);
}

// What a player carries goes with it, and what that carries too; clients hear of the load first.
TEST_F(Warps, CarriedChainMovesAlongEachEntityOnce)
{
    Level& start = engine.readyLevel("start.nw");
    Level& target = engine.readyLevel("target.nw");
    WarpEntity& player = engine.add(ENTITY_KIND_PLAYER, &start, 10, 10);
    WarpEntity& pot = engine.add(ENTITY_KIND_OBJECT, &start, 10, 0);
    WarpEntity& bird = engine.add(ENTITY_KIND_OBJECT, &start, 10, -10);
    // setCarried links player to pot and pot to bird, so a warp of player must take all three.
    player.setCarried(&pot);
    pot.setCarried(&bird);
    WarpEntity& viewer = watcherOf(player);
    (void)pot.markKnown(viewer);
    (void)bird.markKnown(viewer);

    engine.warpEntity(player, "target.nw", 300, 400);
    for (WarpEntity* entity : {&player, &pot, &bird}) {
        EXPECT_EQ(entity->getLevel(), &target);
        EXPECT_EQ(std::make_pair(entity->getX(), entity->getY()), std::make_pair(300.0, 400.0));
        EXPECT_EQ(entity->enters, 1);
    }
    const std::vector<SentMessage> seen = log.to(viewer);
    ASSERT_EQ(seen.size(), 3u);
    // The viewer hears of the innermost carried entity first and of the player last.
    EXPECT_EQ(readLevelChange(seen[0]).id, bird.getNetworkId());
    EXPECT_EQ(readLevelChange(seen[1]).id, pot.getNetworkId());
    EXPECT_EQ(readLevelChange(seen[2]).id, player.getNetworkId());

    // A cycle, which carrying itself refuses, still ends: each entity moves once.
    bird.linkCarried(player);
    // bird now carries player, closing a loop; the move still returns true and counts one enter
    // each.
    EXPECT_TRUE(engine.moveEntityToLevel(player, "start.nw", &start, 1, 2, false));
    for (WarpEntity* entity : {&player, &pot, &bird}) {
        EXPECT_EQ(entity->getLevel(), &start);
        EXPECT_EQ(entity->enters, 2);
    }
}

// Walking across a world-map border keeps the position and sends the player nothing; those who
// know it learn of the seamless change.
TEST_F(Warps, SeamlessHandOverBetweenWorldMapLevels)
{
    // Loading the world map makes its levels findable by name; island1 is then loaded so the
    // player can stand in it.
    ASSERT_NE(engine.loadOverworld("islands.qmap", {}), nullptr);
    Level* island1 = engine.findLevel("island1.nw");
    Level* island2 = engine.findLevel("island2.nw");
    engine.ensureLevelLoaded(*island1);
    WarpEntity& player = engine.add(ENTITY_KIND_PLAYER, island1, 1000, 300);
    WarpEntity& viewer = watcherOf(player);
    // x 1030 lies in island2, whose packet offset below is 1030 - 1024 = 6.
    ASSERT_TRUE(player.setX(1030));
    EXPECT_TRUE(island1->handOverEntity(&player));

    EXPECT_EQ(player.getLevel(), island2);
    EXPECT_EQ(island2->getState(), LEVEL_STATE_READY);
    EXPECT_EQ(std::make_pair(player.getX(), player.getY()), std::make_pair(1030.0, 300.0));
    // A seamless hand-over is not a link arrival, so the on-link flag stays clear.
    EXPECT_FALSE(player.hasFlags(ENTITY_STATUS_ON_LINK));
    EXPECT_TRUE(engine.playerSteps.levelsSent.empty());
    EXPECT_EQ(engine.playerSteps.forced, 0);
    EXPECT_TRUE(log.to(player).empty());
    const std::vector<SentMessage> seen = log.to(viewer);
    ASSERT_EQ(seen.size(), 1u);
    const LevelChange change = readLevelChange(seen[0]);
    EXPECT_EQ(change.level, "island2.nw");
    EXPECT_EQ(change.seamless, 1u);
    EXPECT_EQ(std::make_pair(change.x, change.y), std::make_pair(6u, 300u));
    EXPECT_TRUE(inGridAt(*island2, player, 1031, 301));

    // Only a target position more than 64 pixels away is taken.
    EXPECT_TRUE(engine.moveEntityToLevel(player, "island1.nw", island1, 1094, 200, true));
    EXPECT_EQ(std::make_pair(player.getX(), player.getY()), std::make_pair(1030.0, 200.0));
}

// Without a level an entity waits under the name; the first move that brings a level of that
// name puts the waiters into it.
TEST_F(Warps, EntitiesWaitForTheirLevelByName)
{
    WarpEntity& object = engine.add(ENTITY_KIND_OBJECT, nullptr, 0, 0);
    testing::internal::CaptureStdout();
    // A null level makes the entity wait under the name; the engine prints a line about the null
    // level, captured here so the test can check it.
    EXPECT_TRUE(engine.moveEntityToLevel(object, "later.nw", nullptr, 40, 50, false));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("REMOVING NULL FROM : "), std::string::npos);
    EXPECT_EQ(engine.waitingUnder("later.nw"), 1u);
    EXPECT_EQ(object.getLevel(), nullptr);
    EXPECT_EQ(object.getLevelName().text(), "later.nw");
    EXPECT_TRUE(log.sent.empty());

    Level& later = engine.readyLevel("later.nw");
    WarpEntity& player = engine.add(ENTITY_KIND_PLAYER, nullptr, 0, 0);
    testing::internal::CaptureStdout();
    // Moving the player into the real later.nw also places the waiting object there.
    EXPECT_TRUE(engine.moveEntityToLevel(player, "later.nw", &later, 1, 1, false));
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine.waitingUnder("later.nw"), 0u);
    EXPECT_EQ(object.getLevel(), &later);
    EXPECT_TRUE(later.getEntities().contains(&object));
    // The placed waiter is flagged to be updated.
    EXPECT_TRUE(object.hasFlags(ENTITY_STATUS_WANTS_UPDATE));
}

// The offset from the new level goes out as the low 24 bits of the truncated integer.
TEST_F(Warps, LevelChangeOffsetsWrapTo24Bits)
{
    Level& start = engine.readyLevel("start.nw");
    Level& target = engine.readyLevel("target.nw");
    WarpEntity& player = engine.add(ENTITY_KIND_PLAYER, &start, 10, 10);
    // -1.5 truncates to -1, whose low 24 bits are 0xFFFFFF; 0x1000002 keeps only 2.
    EXPECT_TRUE(engine.moveEntityToLevel(player, "target.nw", &target, -1.5, 0x1000002, false));
    const LevelChange change = readLevelChange(log.to(player).at(0));
    EXPECT_EQ(change.x, 0xFFFFFFu);
    EXPECT_EQ(change.y, 2u);
}

TEST_F(Warps, SoundReachesThePlayersOfTheWatchedLevels)
{
    Level& start = engine.readyLevel("start.nw");
    WarpEntity& object = engine.add(ENTITY_KIND_OBJECT, &start, 10, 10);
    engine.broadcastSound("chime.wav", object);
    // With no players in the level, the sound reaches no one.
    EXPECT_TRUE(log.sent.empty());

    WarpEntity& first = engine.add(ENTITY_KIND_PLAYER, &start, 100, 10);
    WarpEntity& second = engine.add(ENTITY_KIND_PLAYER, &start, 200, 10);
    engine.broadcastSound("chime.wav", object);
    ASSERT_EQ(log.sent.size(), 2u);
    for (WarpEntity* player : {&first, &second}) {
        const std::vector<SentMessage> got = log.to(*player);
        ASSERT_EQ(got.size(), 1u);
        // Sounds go out on the unreliable path, one packet per player.
        EXPECT_TRUE(got[0].unreliable);
        ByteBuffer in(got[0].bytes.data(), uint32_t(got[0].bytes.size()));
        EXPECT_EQ(in.readU8(), uint32_t(SERVER_PACKET_PLAY_SOUND));
        // The packet carries the type byte, the source entity's network id and the sound name.
        EXPECT_EQ(in.readU24(), object.getNetworkId());
        EXPECT_EQ(in.readString(1), "chime.wav");
    }
}
