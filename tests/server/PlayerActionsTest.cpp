#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "level/QuarnExplosion.h"
#include "level/Tilemap.h"
#include "objects/ObjectEvents.h"
#include "objects/PlayerPropertyRows.h"
#include "tests/server/PlayerWorld.h"

using namespace Brivell;
using namespace Brivell::Testing;

namespace {

constexpr uint32_t JumpTile = makeTileValue(0, 0, 5);
constexpr uint32_t WallTile = makeTileValue(0, 0, 1);

// A networked object that can be lifted, pushed, thrown and hit, and records what happens to it.
class Crate : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool update(double dt) override
    {
        (void)updateLinearMove(dt);
        updateThrowFlight(dt);
        updateTimers(dt);
        return true;
    }
    int32_t getCarryPower() const override { return carryPower; }
    int32_t getPushPower() const override { return pushPower; }
    bool onWasGrabbed(Player&) override { return ++grabs, true; }
    bool onWasHit(const Rectangle& area, AbstractLevelEntity* attacker, double damage) override
    {
        hits.push_back({area, attacker, damage});
        return acceptsHits;
    }

    struct Hit {
        Rectangle area;
        AbstractLevelEntity* attacker;
        double damage;
    };
    int32_t carryPower = -1;
    int32_t pushPower = 0;
    bool acceptsHits = true;
    int grabs = 0;
    std::vector<Hit> hits;
};

class PlayerActionsTest : public PlayerWorldTest {
protected:
    // Damage counts only on a server: the engine is made one, once per process, without the
    // real NPC class services the other tests of this world stand in for.
    void SetUp() override
    {
        PlayerWorldTest::SetUp();
        if (!engine->getIsServer()) {
            engine->init();
            setNpcClassServices(nullptr);
        }
    }
    Crate* crate(Level& in, double x, double y)
    {
        auto* made = new Crate(&in, x, y);
        extras.push_back(made);
        EXPECT_TRUE(engine->addEntity(made, false));
        return made;
    }
    static void run(AbstractLevelEntity& entity, int ticks, double dt = 0.5)
    {
        for (int i = 0; i < ticks; ++i)
            (void)entity.update(dt);
    }
    static bool sameRect(const Rectangle& a, const Rectangle& b)
    {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
    static double hearts(AdvancedLevelObject& p) { return p.getAttributeReal(attributeKeys().hearts, -1); }
};

} // namespace

// The sword's reach and the strip in front, for every direction; outside 0 to 3 both are empty
// and a slay, a jump or a grab finds nothing.
TEST_F(PlayerActionsTest, SlayAreaAndFrontStripByDirection)
{
    PlayerServer& p = *seat(&level("areas.nw"), 100, 100).player;
    struct Case {
        uint32_t dir;
        bool hasArea;
        Rectangle slay;
        Rectangle strip;
    };
    const Case cases[] = {
        {0, true, {96, 64, 20, 40}, {100, 99, 32, 1}},
        {1, true, {64, 96, 40, 20}, {99, 100, 1, 32}},
        {2, true, {96, 112, 20, 40}, {100, 132, 32, 1}},
        {3, true, {112, 96, 40, 20}, {132, 100, 1, 32}},
        {4, false, {7, 7, 7, 7}, {0, 0, 0, 0}},
        {255, false, {7, 7, 7, 7}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        p.setDir(c.dir);
        Rectangle area(7, 7, 7, 7);
        EXPECT_EQ(p.testForSlay(area), c.hasArea);
        EXPECT_TRUE(sameRect(area, c.slay));
        EXPECT_TRUE(sameRect(p.getFrontStrip(), c.strip));
    }
}

TEST_F(PlayerActionsTest, JumpLands112PixelsLowerAfter12Updates)
{
    Level& here = level("jump.nw");
    here.setSize(1024, 1024);
    Tilemap* ground = here.getOrCreateLayer(0);
    PlayerServer& p = *seat(&here, 32, 32).player;
    EXPECT_FALSE(p.jump()); // no ledge in front
    EXPECT_EQ(p.getAction(), ACTION_IDLE);

    ground->setTile(2, 4, JumpTile); // the strip below the player: y 64
    p.setLayer(1); // the ledge is looked for on layer 0 whatever the player's layer
    (void)p.setHSpeed(3);
    ASSERT_TRUE(p.jump());
    EXPECT_EQ(p.getAction(), ACTION_JUMP);
    EXPECT_EQ(p.getHSpeed(), 0);
    EXPECT_TRUE(p.isFrozen());
    run(p, 12);
    EXPECT_DOUBLE_EQ(p.getY(), 144);
    EXPECT_DOUBLE_EQ(p.getX(), 32);
    EXPECT_FALSE(p.isFrozen());
    EXPECT_EQ(p.getActionHandlers().size(), 1u);
    run(p, 1); // the handler leaves on the tick after the jump ended
    EXPECT_TRUE(p.getActionHandlers().empty());

    // A wall or a blocking entity where the jump would land keeps the player where it is.
    ground->setTile(2, 11, JumpTile); // below the player at y 144
    ground->setTile(2, 16, WallTile); // where it would land, at y 256
    EXPECT_FALSE(p.jump());
    ground->setTile(2, 16, TILE_EMPTY);
    (void)crate(here, 40, 260);
    EXPECT_FALSE(p.jump());
    p.setDir(7);
    EXPECT_FALSE(p.jump());
}

// A grab lifts what the glove is strong enough for, and otherwise holds on.
TEST_F(PlayerActionsTest, GrabLiftsOrHoldsByCarryAndGlovePower)
{
    struct Case {
        int32_t carryPower;
        int64_t glovePower;
        bool lifted;
    };
    const Case cases[] = {{3, 2, false}, {3, 3, true}, {-1, 0, true}, {0, 5, false}};
    Level& here = level("grab.nw");
    Seat& watcher = seat(&here, 300, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.carryPower << " " << c.glovePower);
        PlayerServer& p = *seat(&here, 32, 64).player;
        p.setDir(0);
        p.setAttributeInt(attributeKeys().glovePower, c.glovePower);
        Crate* box = crate(here, 40, 48);
        box->carryPower = c.carryPower;
        (void)received(watcher);
        EXPECT_TRUE(p.grab());
        EXPECT_EQ(p.getCarried() == box, c.lifted);
        EXPECT_EQ(p.getAction(), c.lifted ? ACTION_LIFT : ACTION_GRAB);
        EXPECT_EQ(box->grabs, c.lifted ? 1 : 0);
        const std::vector<Bytes> lifts = ofType(received(watcher), SERVER_PACKET_LIFT);
        ASSERT_EQ(lifts.size(), c.lifted ? 1u : 0u);
        if (c.lifted) {
            EXPECT_EQ(u24At(lifts[0], 1), p.getNetworkId());
            EXPECT_EQ(u24At(lifts[0], 4), box->getNetworkId());
            EXPECT_TRUE(p.isFrozen());
        } else {
            p.pull();
            EXPECT_EQ(p.getAction(), ACTION_PULL);
        }
        engine->removeEntity(box);
        engine->removeEntity(&p);
    }
    // Nothing in front: no grab; pulling while idle does nothing.
    PlayerServer& idle = *seat(&here, 500, 500).player;
    EXPECT_FALSE(idle.grab());
    idle.pull();
    EXPECT_EQ(idle.getAction(), ACTION_IDLE);
}

// The lift arc ends above the head after 9 updates at 0.5; without an animation showing the
// head, the carried entity stays put during the arc.
TEST_F(PlayerActionsTest, LiftEndsAboveTheHead)
{
    Level& here = level("lift.nw");
    PlayerServer& p = *seat(&here, 100, 100).player;
    Crate* box = crate(here, 10, 10);
    p.lift(box);
    EXPECT_EQ(p.getLiftTimer(), 90);
    run(p, 8);
    EXPECT_DOUBLE_EQ(box->getX(), 10);
    run(p, 1);
    EXPECT_EQ(p.getLiftTimer(), 0);
    EXPECT_DOUBLE_EQ(box->getX(), 100 + 16 - 8);
    EXPECT_DOUBLE_EQ(box->getY(), 100 - 16);
    p.setX(200);
    run(p, 1);
    EXPECT_DOUBLE_EQ(box->getX(), 200 + 16 - 8);
}

// During the lift the carried entity follows an arc set by the HEAD sprite of the animation's
// current frame; facing down, at lift time L it is 32 - sin(90 - L) x 48 below the player's top
// plus the head's offset.
TEST_F(PlayerActionsTest, LiftArcFollowsTheHeadOfTheAnimation)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lift-arc-ani";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "liftarc.qani")
        << "SPRITE 0 HEAD 0 0 32 32\nSPRITE 1 BODY 0 0 32 32\nANI\n"
           "1 0 0, 0 0 -8\n1 0 0, 0 0 -8\n1 0 0, 0 0 -8\n1 0 0, 0 0 -8\n\nANIEND\n";
    engine->getResourceManager().addSearchDirectory(dir.string());
    Level& here = level("arc.nw");
    PlayerServer& p = *seat(&here, 100, 100).player;
    AniInstance& ani = *p.getAniInstance();
    ASSERT_TRUE(ani.setAni("liftarc.qani"));
    for (int i = 0; i < 200 && !(ani.getAni() && ani.getFramePosition() >= 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(ani.getFramePosition(), 0);

    Crate* box = crate(here, 10, 10);
    p.lift(box);
    run(p, 1); // L = 80
    constexpr float Degrees = std::numbers::pi_v<float> / 180.0f;
    EXPECT_DOUBLE_EQ(box->getX(), 100 + 16 - 8);
    EXPECT_NEAR(box->getY(), 100 + (32 - std::sin(10 * Degrees) * 48) - 8 + 16 - 16, 1e-4);
    p.setDir(0); // up: L = 70
    run(p, 1);
    EXPECT_NEAR(box->getY(), 100 + (-std::sin(70 * Degrees) * 4 - 16) - 8, 1e-4);
    p.setDir(3); // right: L = 60
    run(p, 1);
    EXPECT_NEAR(box->getX(), 100 + std::cos(30 * Degrees) * 32 + 8, 1e-4);
    EXPECT_NEAR(box->getY(), 100 + (16 - std::sin(30 * Degrees) * 32) - 8, 1e-4);
    std::filesystem::remove_all(dir);
}

// The server asks the client to throw (message 9) and throws when the client answers: the others
// learn of it (message 10) and the object lands 120 pixels along and 32 down when thrown sideways.
TEST_F(PlayerActionsTest, ThrowIsAskedForThenRelayedAndLands)
{
    Level& here = level("throw.nw");
    Seat& thrower = seat(&here, 100, 140);
    Seat& watcher = seat(&here, 400, 400);
    PlayerServer& p = *thrower.player;
    EXPECT_FALSE(p.throwCarriedAt(0, 0, 3)); // nothing carried
    EXPECT_FALSE(p.isFrozen());
    Crate* box = crate(here, 10, 10);
    p.lift(box);
    (void)received(thrower);
    (void)received(watcher);

    ASSERT_TRUE(p.throwCarriedAt(100, 100, 3));
    EXPECT_EQ(p.getCarried(), box);
    EXPECT_TRUE(p.hasTimer(HashedString("_FORCETHROW")));
    EXPECT_EQ(types(received(thrower)), std::vector<uint8_t> {SERVER_PACKET_PELT});

    p.throwAndNotify(100, 100, 3);
    EXPECT_EQ(p.getCarried(), nullptr);
    EXPECT_EQ(box->getCarrier(), nullptr);
    EXPECT_TRUE(p.hasTimer(HashedString("__blockPelt")));
    const std::vector<Bytes> throws = ofType(received(watcher), SERVER_PACKET_THROW);
    ASSERT_EQ(throws.size(), 1u);
    EXPECT_EQ(throws[0],
        (Bytes {SERVER_PACKET_THROW, uint8_t(box->getNetworkId()), 0, 0, 100, 0, 0, 100, 0, 0, 3}));
    EXPECT_TRUE(box->hasFlags(ENTITY_STATUS_IN_FLIGHT));
    run(*box, 12);
    EXPECT_DOUBLE_EQ(box->getX(), 220);
    EXPECT_DOUBLE_EQ(box->getY(), 132);
    EXPECT_FALSE(box->hasFlags(ENTITY_STATUS_IN_FLIGHT));
    p.throwAndNotify(1, 1, 0); // nothing carried any more
    EXPECT_TRUE(ofType(received(watcher), SERVER_PACKET_THROW).empty());
}

// A refused hit pauses nothing: the same entity is hit again once its 100 ms have run out. An
// accepted hit pauses the swing for 300 ms. The handler leaves with the swing.
TEST_F(PlayerActionsTest, SlayHitsOncePer100MsEachAndPausesAfterAHit)
{
    Level& here = level("slay.nw");
    PlayerServer& p = *seat(&here, 100, 100).player;
    p.setDir(3);
    p.setAttributeReal(attributeKeys().swordPower, 2.0);
    Crate* box = crate(here, 120, 100);
    box->acceptsHits = false;
    // Each tick the player swings, then the crate counts its timers down.
    const auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            (void)p.update(0.5);
            (void)box->update(0.5);
        }
    };
    p.slay();
    EXPECT_EQ(p.getAction(), ACTION_SLICE);
    EXPECT_TRUE(p.isFrozen());
    run(1);
    ASSERT_EQ(box->hits.size(), 1u);
    EXPECT_EQ(box->hits[0].attacker, &p);
    EXPECT_EQ(box->hits[0].damage, 2.0);
    EXPECT_TRUE(sameRect(box->hits[0].area, Rectangle(120, 100, 16, 16)));
    run(3); // 75 ms
    EXPECT_EQ(box->hits.size(), 1u);
    run(1); // 100 ms
    EXPECT_EQ(box->hits.size(), 2u);

    box->acceptsHits = true;
    run(4);
    EXPECT_EQ(box->hits.size(), 3u);
    run(11); // 275 ms
    EXPECT_EQ(box->hits.size(), 3u);
    run(1); // 300 ms
    EXPECT_EQ(box->hits.size(), 4u);

    p.slay(); // no longer frozen: a new swing, still with one handler
    EXPECT_EQ(p.getActionHandlers().size(), 1u);
    (void)p.setAction(ACTION_IDLE);
    run(1);
    EXPECT_TRUE(p.getActionHandlers().empty());
    p.freeze(100);
    p.slay();
    EXPECT_EQ(p.getAction(), ACTION_IDLE);
}

// A sword hit on another player costs its sword power in hearts, knocks it away from the hit
// (the client moves it: the server does not) and marks hearts and hurt.
TEST_F(PlayerActionsTest, SlayHurtsAnotherPlayerOncePerHurt)
{
    Level& here = level("duel.nw");
    PlayerServer& attacker = *seat(&here, 100, 100).player;
    PlayerServer& victim = *seat(&here, 124, 100).player;
    attacker.setDir(3);
    attacker.setAttributeReal(attributeKeys().swordPower, 1.5);
    attacker.slay();
    victim.flushPropertyUpdates();
    run(attacker, 1);
    EXPECT_EQ(hearts(victim), 4.5);
    EXPECT_TRUE(victim.isPropertyMarked(PROP_HEARTS));
    EXPECT_TRUE(victim.isPropertyMarked(PROP_HURT));
    // Away from the middle of the overlap (138, 108) towards the victim's centre (140, 116).
    EXPECT_DOUBLE_EQ(victim.getKnockbackX(), 2 / std::sqrt(68.0));
    EXPECT_DOUBLE_EQ(victim.getKnockbackY(), 8 / std::sqrt(68.0));
    EXPECT_EQ(victim.getHurtTimer(), 48);
    run(victim, 4);
    EXPECT_DOUBLE_EQ(victim.getX(), 124);
    EXPECT_EQ(victim.getHurtTimer(), 48 - 15);
    // Still hurt when the swing hits again 300 ms later: nothing more.
    run(attacker, 12);
    EXPECT_EQ(hearts(victim), 4.5);
}

TEST_F(PlayerActionsTest, HeartsRunningOutKillAndRespawnAfterFiveSeconds)
{
    Level& here = level("death.nw");
    PlayerServer& p = *seat(&here, 100, 100).player;

    // A hurt costs its damage, capped by fullHearts.
    p.setAttributeInt(attributeKeys().fullHearts, 3);
    p.setAttributeReal(attributeKeys().hearts, 3);
    EXPECT_TRUE(p.hurt(0, 1, 0.5));
    EXPECT_EQ(hearts(p), 2.5);
    p.removeTimer(HashedString("__invulerable"));
    EXPECT_FALSE(p.hurt(0, 1, 0.5)); // still knocked back
    run(p, 13);
    p.removeTimer(HashedString("__invulerable"));

    p.setAttributeReal(attributeKeys().hearts, 0.5);
    (void)p.setHSpeed(4);
    p.flushPropertyUpdates();
    EXPECT_TRUE(p.hurt(1, 0, 0.5));
    EXPECT_EQ(hearts(p), 3.0);
    EXPECT_EQ(p.getAction(), ACTION_DIE);
    EXPECT_EQ(p.getHSpeed(), 0);
    EXPECT_EQ(p.getTimer(HashedString("_respawn")), 5000);
    for (uint32_t id : {PROP_HSPEED, PROP_VSPEED, PROP_ACTION, PROP_HEARTS, PROP_HURT})
        EXPECT_TRUE(p.isPropertyMarked(id)) << id;
    EXPECT_FALSE(p.blocksMovement(nullptr));
    EXPECT_TRUE(p.isFrozen());

    // Dying: no damage, no knockback.
    run(p, 13);
    p.removeTimer(HashedString("__invulerable"));
    EXPECT_TRUE(p.hurt(1, 0, 2));
    EXPECT_EQ(hearts(p), 3.0);
    EXPECT_EQ(p.getHurtTimer(), 0);

    p.flushPropertyUpdates();
    run(p, 200 - 13 - 1); // 4975 ms after the death
    EXPECT_EQ(p.getAction(), ACTION_DIE);
    run(p, 1);
    EXPECT_EQ(p.getAction(), ACTION_IDLE);
    EXPECT_TRUE(p.isPropertyMarked(PROP_ACTION));

    // Without full hearts a hurt leaves 0 and no death; at 0 nothing more happens.
    p.setAttributeInt(attributeKeys().fullHearts, 0);
    p.setAttributeReal(attributeKeys().hearts, 3);
    p.removeTimer(HashedString("__invulerable"));
    EXPECT_TRUE(p.hurt(0, 1, 0.5));
    EXPECT_EQ(hearts(p), 0.0);
    run(p, 13);
    p.removeTimer(HashedString("__invulerable"));
    EXPECT_TRUE(p.hurt(0, 1, 1));
    EXPECT_EQ(p.getAction(), ACTION_IDLE);
    EXPECT_FALSE(p.hasTimer(HashedString("_respawn")));
}

// A hurt player throws what it carries: its client is asked to.
TEST_F(PlayerActionsTest, HurtAsksToThrowWhatIsCarried)
{
    Level& here = level("drop.nw");
    Seat& s = seat(&here, 100, 100);
    Crate* box = crate(here, 10, 10);
    s.player->lift(box);
    (void)received(s);
    EXPECT_TRUE(s.player->hurt(0, 1, 0.5));
    EXPECT_EQ(types(received(s)), std::vector<uint8_t> {SERVER_PACKET_PELT});
}

// One blast hurts a player by one heart once, and a second blast within 500 ms not at all.
TEST_F(PlayerActionsTest, ExplosionHurtsAPlayerOncePer500Ms)
{
    Level& here = level("bomb.nw");
    PlayerServer& p = *seat(&here, 100, 100).player;
    QuarnExplosion blast(&here, 68, 68, 1, 31);
    for (int tick = 0; tick < 13; ++tick)
        (void)blast.update(0.5);
    EXPECT_EQ(hearts(p), 5.0);
    EXPECT_TRUE(p.hasTimer(HashedString("_blockonWasExplode")));
    QuarnExplosion second(&here, 68, 68, 1, 31);
    (void)second.update(0.5);
    EXPECT_EQ(hearts(p), 5.0);
}

// A push needs a pushable entity in front and room behind it; both then move 16 pixels.
TEST_F(PlayerActionsTest, PushMovesTheObjectAndThePlayer)
{
    Level& here = level("push.nw");
    Seat& s = seat(&here, 100, 100);
    PlayerServer& p = *s.player;
    p.setDir(3);
    EXPECT_FALSE(p.pushNearObject());
    Crate* box = crate(here, 132, 108);
    EXPECT_FALSE(p.pushNearObject()); // push power 0: never
    box->pushPower = 2;
    p.setAttributeInt(attributeKeys().glovePower, 1);
    EXPECT_FALSE(p.pushNearObject());
    p.setAttributeInt(attributeKeys().glovePower, 2);
    Crate* behind = crate(here, 150, 108);
    EXPECT_FALSE(p.pushNearObject());
    engine->removeEntity(behind);
    (void)received(s);

    ASSERT_TRUE(p.pushNearObject());
    const std::vector<Bytes> pushes = ofType(received(s), SERVER_PACKET_NPC_CLASS);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0],
        (Bytes {SERVER_PACKET_NPC_CLASS, 0, uint8_t(box->getNetworkId()), 0, 0, 3, 100, 0, 0, 100, 0, 0}));
    EXPECT_TRUE(p.isFrozen());
    run(p, 32);
    run(*box, 32);
    EXPECT_DOUBLE_EQ(p.getX(), 116);
    EXPECT_DOUBLE_EQ(box->getX(), 148);
}

// The client's swing, lift and throw answer: a lift only of what the client was shown and may lift.
TEST_F(PlayerActionsTest, ClientMessagesSlayLiftAndThrow)
{
    Level& here = level("client.nw");
    Crate* heavy = crate(here, 10, 10);
    Crate* box = crate(here, 40, 10);
    heavy->carryPower = 3;
    PlayerServer& p = *seat(&here, 100, 100).player;
    Crate* unseen = crate(here, 70, 10);
    const auto handle = [&](Bytes body) {
        ByteBuffer message(body.data(), uint32_t(body.size()));
        engine->handlePacket(p, message);
    };
    const auto lift = [&](AdvancedLevelObject* target) {
        const uint32_t id = target->getNetworkId();
        handle({CLIENT_PACKET_LIFT, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16)});
    };
    lift(heavy);
    lift(unseen);
    EXPECT_EQ(p.getCarried(), nullptr);
    lift(box);
    ASSERT_EQ(p.getCarried(), box);

    p.setTimer(PlayerServer::forceThrowTimer(), 500);
    handle({CLIENT_PACKET_THROW, 0xFB, 0xFF, 0xFF, 20, 0, 0, 1}); // (-5, 20), left
    EXPECT_EQ(p.getCarried(), nullptr);
    EXPECT_FALSE(p.hasTimer(PlayerServer::forceThrowTimer()));
    EXPECT_DOUBLE_EQ(box->getX(), -5);
    EXPECT_DOUBLE_EQ(box->getY(), 20);

    p.removeTimer(HashedString("FROZEN"));
    handle({CLIENT_PACKET_SLAY});
    EXPECT_EQ(p.getAction(), ACTION_SLICE);
}

// Touches reach entities one step ahead that handle them, once per 100 ms; an invisible,
// non-blocking object never.
TEST_F(PlayerActionsTest, TouchesReachWhatIsOneStepAhead)
{
    Level& here = level("touch.nw");
    PlayerServer& p = *seat(&here, 100, 100).player;
    WorldObject* visible = object(here, 134, 100);
    WorldObject* hidden = object(here, 134, 116);
    visible->events(OBJECT_EVENT_PLAYER_TOUCHES_ME);
    hidden->events(OBJECT_EVENT_PLAYER_TOUCHES_ME);
    hidden->setVisible(false);
    hidden->setSolid(false);
    p.checkTouches(1.0);
    EXPECT_EQ(visible->touches, 0); // standing still
    (void)p.setHSpeed(4);
    p.checkTouches(1.0);
    p.checkTouches(1.0);
    EXPECT_EQ(visible->touches, 1);
    EXPECT_EQ(hidden->touches, 0);
    visible->updateTimers(2); // 100 ms
    p.checkTouches(1.0);
    EXPECT_EQ(visible->touches, 2);
}
