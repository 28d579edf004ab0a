#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "engine/NpcClass.h"
#include "level/Tilemap.h"
#include "objects/ObjectEvents.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/level/TestLevelHost.h"
#include "tests/objects/TestNetWorld.h"

using namespace Brivell;

namespace {

// removeTarget() removes the entity a test chose, as a script that destroys it would.
AbstractLevelEntity* removalTarget = nullptr;
int removeTarget(sgs_Context*)
{
    if (removalTarget && !removalTarget->hasFlags(ENTITY_STATUS_REMOVED))
        getEngine()->removeEntity(removalTarget);
    return 0;
}

class Hero : public Player {
public:
    using Player::Player;
    bool update(double) override { return false; }
};

// An object whose gravity a test sets.
class FallingObject : public ScriptableLevelObject {
public:
    using ScriptableLevelObject::ScriptableLevelObject;
    void setPhysics(double g, double terminal)
    {
        gravity = g;
        terminalVelocity = terminal;
    }
};

// A server engine over a ready standalone level of 256 x 256 pixels with an empty layer 0. What a
// test adds is removed and deleted at its end.
class ScriptedWorld : public ::testing::Test {
protected:
    class Engine : public TestNetEngine {
    public:
        Engine() { init(); }
    };

    ScriptedWorld()
        : level(host.addLevel("field"))
    {
        level.setSize(256, 256);
        level.getOrCreateLayer(0);
        level.setState(LEVEL_STATE_READY);
        engine.setGameCycles(1.0); // 0.0 is the time of "never"
        (void)sgs_ExecString(engine.getScriptEngine(), "global log = [];");
        sgs_SetGlobalByName(engine.getScriptEngine(), "removeTarget", sgs_MakeCFunc(removeTarget));
    }
    ~ScriptedWorld() override
    {
        for (AbstractLevelEntity* entity : added)
            if (!entity->hasFlags(ENTITY_STATUS_REMOVED))
                engine.removeEntity(entity);
        engine.deleteRemovedEntities();
    }

    ScriptableLevelObject& object(const char* code, double x = 0, double y = 0)
    {
        NpcClass& npcClass = engine.getNpcClassForCode(HashedString(code));
        auto* made = new ScriptableLevelObject(&level, x, y, 16, 16, &npcClass);
        EXPECT_TRUE(engine.addEntity(made, false));
        added.push_back(made);
        return *made;
    }
    Player& player(double x = 100, double y = 100)
    {
        auto* made = new Hero(x, y);
        EXPECT_TRUE(engine.addEntity(made, false));
        added.push_back(made);
        return *made;
    }
    std::string log()
    {
        sgs_Context* C = engine.getScriptEngine();
        std::string text = globalText(C, "log");
        (void)sgs_ExecString(C, "global log = [];");
        return text;
    }

    TestLevelHost host; // outlives the engine's entities
    Engine engine;
    RecordingRelay relay;
    Level& level;
    std::vector<AbstractLevelEntity*> added;
};

// The log of a class whose events push their name and the type and value of their arguments.
constexpr const char* Logger = R"(
function onPlayerEnters(p) { log.push("enters", typeof(p)); }
function onPlayerLeaves(p) { log.push("leaves", typeof(p)); }
function onWasGrabbed(p) { log.push("grabbed", typeof(p)); }
function onWasHit() { log.push("hit", va_arg_count());
    foreach (a : va_get_args()) { if (typeof(a) == "real") log.push(a); else log.push(typeof(a)); } }
function onWasPelt(o, t) { log.push("pelt", typeof(o), typeof(t)); }
function onWasExploded(a, x, y) { log.push("exploded", a, x, y); }
)";

} // namespace

TEST_F(ScriptedWorld, PlayerEventsPassThePlayerAndTheHitsTheirCentres)
{
    ScriptableLevelObject& target = object(Logger);
    ScriptableLevelObject& thrown = object("global x1 = 1;");
    Player& hero = player();
    EXPECT_TRUE(target.onPlayerEnters(hero));
    EXPECT_TRUE(target.onPlayerLeaves(hero));
    EXPECT_TRUE(target.onWasGrabbed(hero));
    EXPECT_FALSE(target.onPlayerTouchesMe(hero)); // no such function: no bit
    EXPECT_EQ(log(), "[enters,Player,leaves,Player,grabbed,Player]");

    const Rectangle area(10, 20, 4, 6);
    EXPECT_TRUE(target.onWasHit(area, &hero, 2.0));
    EXPECT_EQ(log(), "[hit,4,Player,2,12,23]");
    EXPECT_TRUE(target.onWasHit(area, &thrown, 2.0));
    EXPECT_EQ(log(), "[hit,3,2,12,23]"); // an attacking object is not passed
    EXPECT_TRUE(target.onWasHit(area, nullptr, 0.5));
    EXPECT_EQ(log(), "[hit,3,0.5,12,23]");

    EXPECT_TRUE(target.onWasPelt(thrown, &hero));
    EXPECT_TRUE(target.onWasPelt(thrown, &thrown));
    EXPECT_EQ(log(), "[pelt,Npc,Player,pelt,Npc,null]");
}

// onPlayerKnown runs once, before the acquaintance is stored; when it removed the object or the
// player, nothing is stored.
TEST_F(ScriptedWorld, PlayerKnownRunsBeforeTheAcquaintanceIsStored)
{
    ScriptableLevelObject& greeter = object("function onPlayerKnown(p) { log.push(\"known\"); }");
    Player& hero = player();
    EXPECT_DOUBLE_EQ(greeter.markKnown(hero), 0.0);
    EXPECT_GT(greeter.getKnownTime(hero), 0.0);
    (void)greeter.markKnown(hero);
    EXPECT_EQ(log(), "[known]");

    ScriptableLevelObject& remover
        = object("function onPlayerKnown(p) { log.push(\"known\"); removeTarget(); }");
    Player& second = player();
    removalTarget = &second;
    EXPECT_DOUBLE_EQ(remover.markKnown(second), 0.0);
    EXPECT_EQ(log(), "[known]");
    EXPECT_DOUBLE_EQ(remover.getKnownTime(second), 0.0);
    EXPECT_TRUE(remover.getKnownBy().empty());
}

// playerVars makes tables for players an object never met: they go with the player as well.
TEST_F(ScriptedWorld, RemovedPlayerLosesItsTablesInEveryObject)
{
    ScriptableLevelObject& first = object("global x1 = 1;");
    ScriptableLevelObject& second = object("global x2 = 1;");
    Player& hero = player();
    Player& other = player();
    (void)first.playerTable(hero);
    (void)second.playerTable(hero);
    (void)second.playerTable(other);
    engine.removeEntity(&hero);
    EXPECT_EQ(first.getPlayerTable(hero), nullptr);
    EXPECT_EQ(second.getPlayerTable(hero), nullptr);
    EXPECT_NE(second.getPlayerTable(other), nullptr);
}

TEST_F(ScriptedWorld, GravityStopsAtTheTerminalVelocity)
{
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString("global x1 = 1;"));
    auto* made = new FallingObject(&level, 100, 0, 16, 16, &npcClass);
    ASSERT_TRUE(engine.addEntity(made, false));
    added.push_back(made);
    FallingObject& falling = *made;
    falling.setCanSuspend(false);
    falling.setMovementFlags(MOVEMENT_FLAG_NO_BLOCKING);
    falling.setPhysics(0.5, 4);
    for (int i = 0; i < 20; ++i)
        (void)falling.update(1.0);
    EXPECT_DOUBLE_EQ(falling.getVSpeed(), 4.0);
}

TEST_F(ScriptedWorld, UnblockedMoveStopsAtTheWorldEdge)
{
    ScriptableLevelObject& mover = object("global x1 = 1;", 235, 0);
    mover.setCanSuspend(false);
    mover.setMovementFlags(MOVEMENT_FLAG_NO_BLOCKING);
    (void)mover.setHSpeed(10);
    EXPECT_TRUE(mover.update(0.5));
    EXPECT_DOUBLE_EQ(mover.getX(), 240);
    EXPECT_TRUE(mover.update(0.5));
    EXPECT_DOUBLE_EQ(mover.getX(), 240);
}

// The character mode picks the action from the tile under the feet; a tile type of 32 or more has
// no flag and changes nothing.
TEST_F(ScriptedWorld, CharacterModeReadsTheTileUnderTheFeet)
{
    const struct {
        uint32_t type;
        int32_t action;
    } cases[] = {{3, 6}, {8, 14}, {4, 8}, {40, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ScriptableLevelObject& walker = object("global x1 = 1;", 32, 32);
        walker.setCharacterMode(true);
        level.getLayer(0)->setTile(3, 3, makeTileValue(0, 0, c.type));
        (void)walker.setHSpeed(c.type == 40 ? 0 : 0.001);
        (void)walker.update(1.0);
        EXPECT_EQ(walker.getAction(), c.type == 40 ? -1 : c.action);
        engine.removeEntity(&walker);
    }
}

// A player standing in the object hears of the touch once, then again only after 200 ms and a move.
TEST_F(ScriptedWorld, TouchesArriveOncePerGuardTime)
{
    ScriptableLevelObject& toucher
        = object("function onPlayerTouchesMe(p) { log.push(\"touch\"); }", 100, 100);
    toucher.setCanSuspend(false);
    toucher.setMovementFlags(MOVEMENT_FLAG_NO_BLOCKING);
    Player& hero = player(100, 100);
    level.addEntity(&hero);
    (void)toucher.setHSpeed(0.1);
    for (int i = 0; i < 4; ++i)
        (void)toucher.update(1.0); // 200 ms in 50 ms steps: the guard still runs
    EXPECT_EQ(log(), "[touch]");
    (void)toucher.update(1.0);
    EXPECT_EQ(log(), "[touch]");
    level.removeEntity(&hero);
}

// A timer whose script removes the object ends the update: the object neither moves nor lands.
TEST_F(ScriptedWorld, ObjectRemovedByItsTimerStopsAtOnce)
{
    ScriptableLevelObject& doomed = object("function onTimer(n) { removeTarget(); }", 100, 100);
    removalTarget = &doomed;
    doomed.setCanSuspend(false);
    doomed.setMovementFlags(MOVEMENT_FLAG_NO_BLOCKING);
    (void)doomed.setHSpeed(10);
    doomed.setTimer(HashedString("$sgo"), 10);
    EXPECT_FALSE(doomed.update(1.0));
    EXPECT_TRUE(doomed.hasFlags(ENTITY_STATUS_REMOVED));
    EXPECT_DOUBLE_EQ(doomed.getX(), 100);
}

// In a level nobody watches the object sleeps even with a running timer, which then stands still.
TEST_F(ScriptedWorld, UnwatchedLevelPutsObjectsToSleep)
{
    ScriptableLevelObject& sleeper = object("function onTimer(n) { log.push(n); }");
    sleeper.setTimer(HashedString("$sring"), 1000);
    EXPECT_FALSE(sleeper.update(0.5));
    EXPECT_TRUE(sleeper.hasFlags(ENTITY_STATUS_ASLEEP));
    level.setWatchingPlayers(1);
    ScriptableLevelObject& awake = object("function onTimer(n) { log.push(n); }");
    awake.setTimer(HashedString("$sring"), 1000);
    EXPECT_TRUE(awake.update(0.5));
    EXPECT_FALSE(awake.hasFlags(ENTITY_STATUS_ASLEEP));
    level.setWatchingPlayers(0);
}

// A finished linear move marks the move and the position for the clients.
TEST_F(ScriptedWorld, EndOfALinearMoveIsMarked)
{
    ScriptableLevelObject& slider = object("global x1 = 1;", 10, 10);
    slider.setCanSuspend(false);
    slider.startLinearMove(2, 0, 1.0);
    (void)slider.updateLinearMove(0.5);
    EXPECT_FALSE(slider.isPropertyMarked(PROP_LINEAR_MOVE));
    (void)slider.updateLinearMove(0.6);
    EXPECT_TRUE(slider.isPropertyMarked(PROP_LINEAR_MOVE));
    EXPECT_TRUE(slider.isPropertyMarked(PROP_X));
    EXPECT_DOUBLE_EQ(slider.getX(), 12);
}

// The first player that starts watching the level wakes its sleeping objects and they hear of it.
TEST_F(ScriptedWorld, FirstWatcherWakesSleepingObjects)
{
    ScriptableLevelObject& sleeper = object("function onPlayerEnters(p) { log.push(\"enters\"); }");
    EXPECT_FALSE(sleeper.update(0.5));
    ASSERT_TRUE(sleeper.hasFlags(ENTITY_STATUS_ASLEEP));
    Player& hero = player();
    level.addEntity(&hero);
    level.addWatcher(hero);
    EXPECT_FALSE(sleeper.hasFlags(ENTITY_STATUS_ASLEEP));
    EXPECT_EQ(log(), "[enters]");
    level.removeWatcher(hero);
    level.removeEntity(&hero);
}
