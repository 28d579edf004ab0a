/*
 * Tests a server-side player seated in the PlayerWorldTest fixture: its defaults, its per-tick
 * update, and every message it causes, collected per client with received(). Players are placed on
 * levels built by the tests. The tests cover how the player's level, class, creation, refresh and
 * property messages reach its own client and its watchers, and in what order. They also cover when
 * a message goes by UDP, how flags, weapons, timers, colours and local objects behave, and how a
 * deleted player takes its weapons along. Most tests first drain the seat's earlier messages, so
 * that only the effect of the step under test is counted.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/Names.h"
#include "level/Tilemap.h"
#include "objects/ObjectEvents.h"
#include "objects/PlayerPropertyRows.h"
#include "tests/server/PlayerWorld.h"

using namespace Brivell;
using namespace Brivell::Testing;

namespace {

using PlayerServerTest = PlayerWorldTest;

} // namespace

TEST_F(PlayerServerTest, NewPlayerHasTheServerDefaults)
{
    Seat& s = seat();
    PlayerServer& p = *s.player;
    EXPECT_EQ(p.getLevelName().text(), "level13.nw");
    AniInstance& ani = *p.getAniInstance();
    EXPECT_EQ(ani.getAttribute(names().head).text(), "head2.gif");
    EXPECT_EQ(ani.getAttribute(names().body).text(), "body1.png");
    EXPECT_EQ(ani.getAttribute(names().sword).text(), "sword1.gif");
    EXPECT_EQ(p.getAttributeReal(attributeKeys().hearts, 0), 6.0);
    EXPECT_EQ(p.getAttributeInt(attributeKeys().fullHearts), 6);
    EXPECT_TRUE(p.isPropertyMarked(PROP_HEARTS));
    EXPECT_TRUE(p.isPropertyMarked(PROP_FULL_HEARTS));
    // The UDP key must fit below 0xFFFFFF, the largest 24-bit value, since it is sent as a 24-bit
    // field.
    EXPECT_LT(p.getUdpKey(), 0xFFFFFFu);
    EXPECT_EQ(p.getWidth(), 32);
    EXPECT_EQ(p.getDir(), 2u);
    EXPECT_EQ(p.getAction(), 0);
    EXPECT_EQ(p.getMovementFlags(), 2);
    EXPECT_DOUBLE_EQ(p.getDepthOffset(), 0.1);
    EXPECT_TRUE(p.getPlayerFlags() & PLAYER_FLAG_SHOW_NICKNAME);
    EXPECT_TRUE(p.hasEvent(OBJECT_EVENT_WAS_PELT));
    EXPECT_EQ(p.getTimer(HashedString("AI")), 2000);
    EXPECT_EQ(ani.getBodyColour(3), (AniInstance::Colour {255, 173, 107, 255}));
    // Without a level the player's update takes it off the update list.
    EXPECT_FALSE(p.update(0.5));
}

// The tile under the middle of the feet (x + 16, y + 22) follows the player as it moves.
TEST_F(PlayerServerTest, UpdateRefreshesTheTileUnderTheFeet)
{
    Level& here = level("tiles.nw");
    Tilemap* tiles = here.getOrCreateLayer(0);
    tiles->setTile(3, 3, 0x2A); // pixels 48..63: under a player at (32, 32)
    tiles->setTile(5, 3, 0x2B); // under a player at (64, 32)
    PlayerServer& p = *seat(&here, 32, 32).player;
    EXPECT_EQ(p.getUnderTile(), 0u);
    EXPECT_TRUE(p.update(0.5));
    EXPECT_EQ(p.getUnderTile(), 0x2Au);
    p.setX(64);
    EXPECT_TRUE(p.update(0.5));
    EXPECT_EQ(p.getUnderTile(), 0x2Bu);
}

// A move to another level sends the client that level and the level change, and forces the new
// position over what the client reports with its old force counter.
TEST_F(PlayerServerTest, MoveToAnotherLevelSendsItAndForcesThePosition)
{
    Level& from = level("from.nw");
    Level& to = level("to.nw");
    Seat& s = seat(&from, 32, 32);
    PlayerServer& p = *s.player;
    (void)received(s);
    const uint8_t counter = p.getForceCounter();
    // The move reports success. The client must then be sent both the level and the level change,
    // and the force counter must move on.
    ASSERT_TRUE(engine->moveEntityToLevel(p, to.getName(), &to, 48, 64, false));
    const std::vector<uint8_t> sent = types(received(s));
    EXPECT_NE(std::find(sent.begin(), sent.end(), SERVER_PACKET_LEVEL), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), SERVER_PACKET_LEVEL_CHANGE), sent.end());
    EXPECT_NE(p.getForceCounter(), counter);
    EXPECT_TRUE(p.getForcedProperties().isForced(PROP_X));
    EXPECT_TRUE(p.getForcedProperties().isForced(PROP_Y));
}

TEST_F(PlayerServerTest, UnreliableMessagesGoByUdpOnlyOnceTheClientEnabledIt)
{
    Seat& s = seat();
    NetConnection& c = *s.connection;
    const ByteBuffer message(SERVER_PACKET_PLAYER_UPDATE);
    struct Case {
        uint32_t port;
        bool enabled, unreliable, byUdp;
    };
    // Only one combination goes by UDP: a nonzero port, UDP enabled by the client and an
    // unreliable message, as in {4000, true, true, true}. With port 0, UDP off, or a reliable
    // message, the bytes go to the stream queue instead.
    const Case cases[] = {{0, false, true, false}, {0, true, true, false}, {4000, false, true, false},
        {4000, true, true, true}, {4000, true, false, false}};
    for (const Case& k : cases) {
        c.setUdpPort(k.port);
        c.setUdpEnabled(k.enabled);
        const size_t datagrams = c.queuedDatagrams();
        const uint32_t queued = c.queuedBytes();
        s.player->sendPacket(message, k.unreliable);
        EXPECT_EQ(c.queuedDatagrams() - datagrams, k.byUdp ? 1u : 0u) << k.port << k.enabled << k.unreliable;
        // Exactly one path is taken per send: stream bytes grow only when no datagram was queued.
        EXPECT_EQ(c.queuedBytes() > queued, !k.byUdp);
    }
}

TEST_F(PlayerServerTest, EachLevelAndClassIsSentOnce)
{
    FakeClassServices services;
    const std::unique_ptr<NpcClass> door = makeClass("door", {"IMAGESHAPE 1 2 70000 4"});
    ASSERT_TRUE(door->compileClientCode(*engine, "function onCreated() {}", false));
    const std::string& code = door->getClientCode();
    ASSERT_FALSE(code.empty());
    Level& a = level("a.nw");
    Level& b = level("b.nw");
    a.getLocalObjects().push_back({"door.png", door.get(), 16, 16, 32, 32, {}});
    b.getLocalObjects().push_back({"door.png", door.get(), 16, 16, 32, 32, {}});
    Seat& s = seat();
    s.player->sendLevel(a);
    // Sending a twice: the second call must send nothing. The door class is also shared by a and
    // b, and is sent explicitly at the end, yet it must appear only once.
    s.player->sendLevel(a);
    s.player->sendLevel(b);
    s.player->sendNpcClass(*door);
    const std::vector<Bytes> got = received(s);
    // One class message (14) and one level message (4) each for a and b. The repeated sendLevel(a)
    // and the explicit sendNpcClass add nothing.
    ASSERT_EQ(types(got), (std::vector<uint8_t> {14, 4, 4}));
    // The class message holds a length-prefixed class name and bytes built from the IMAGESHAPE
    // line, then the compiled client code's length as a 24-bit field, then the code itself.
    Bytes expected {14, 4, 'd', 'o', 'o', 'r', 1, 1, 0, 2, 0, 0x70, 0x11, 4, 0};
    putU24(expected, uint32_t(code.size()));
    expected.insert(expected.end(), code.begin(), code.end());
    EXPECT_EQ(got[0], expected);
    EXPECT_EQ(got[1][1], 4); // the level's name comes first
}

TEST_F(PlayerServerTest, TwoPlayersMeetingAreIntroducedToEachOther)
{
    Level& a = level("a.nw");
    Seat& first = seat(&a);
    (void)received(first);
    Seat& second = seat(&a);
    EXPECT_EQ(a.getWatchingPlayers(), 2u);
    // Creation data first; a refresh may follow.
    for (auto [to, of] : {std::pair {&first, &second}, std::pair {&second, &first}}) {
        const std::vector<Bytes> got = received(*to);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0][0], SERVER_PACKET_ENTITY_CREATE);
        EXPECT_EQ(got[0][1], ENTITY_KIND_PLAYER);
        EXPECT_EQ(u24At(got[0], 2), of->player->getNetworkId());
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_EQ(got[i][0], SERVER_PACKET_ENTITY_REFRESH);
    }
    // Meeting again: only what changed since.
    a.removeWatcher(*second.player);
    // Leaving and rejoining as a watcher with nothing changed sends nothing at all.
    a.addWatcher(*second.player);
    EXPECT_TRUE(received(second).empty());
    // A tick sends out whatever is pending. Both seats are then drained, so the refresh below is
    // the only new message.
    engine->update(0.5);
    (void)received(second);
    (void)received(first);
    first.player->setNickname("Nick");
    first.player->stampPropertyChange(PROP_NICKNAME);
    // Only the nickname changed since the last meeting, so the rejoining watcher gets a single
    // refresh carrying PROP_NICKNAME right after the 24-bit id.
    a.addWatcher(*second.player);
    const std::vector<Bytes> got = received(second);
    ASSERT_EQ(types(got), (std::vector<uint8_t> {SERVER_PACKET_ENTITY_REFRESH}));
    EXPECT_EQ(u24At(got[0], 1), first.player->getNetworkId());
    EXPECT_EQ(got[0][4], PROP_NICKNAME);
}

TEST_F(PlayerServerTest, WatchersWakeObjectsFireEventsAndLearnClassesFirst)
{
    FakeClassServices services;
    const std::unique_ptr<NpcClass> npc = makeClass("npc", {});
    Level& a = level("a.nw");
    WorldObject* o = object(a, 100, 100);
    o->npcClass = npc.get();
    o->events(OBJECT_EVENT_PLAYER_ENTERS | OBJECT_EVENT_PLAYER_LEAVES);
    o->setFlags(ENTITY_STATUS_ASLEEP);
    Seat& first = seat(&a);
    // The first watcher wakes the sleeping object and fires its enters event once. The object's
    // class reaches that client exactly once.
    EXPECT_FALSE(o->hasFlags(ENTITY_STATUS_ASLEEP));
    EXPECT_EQ(o->enters, 1);
    const std::vector<Bytes> got = ofType(received(first), SERVER_PACKET_NPC_CLASS);
    ASSERT_EQ(got.size(), 1u);
    o->setFlags(ENTITY_STATUS_ASLEEP);
    Seat& second = seat(&a);
    EXPECT_TRUE(o->hasFlags(ENTITY_STATUS_ASLEEP)); // only the first watcher wakes the level
    EXPECT_EQ(types(ofType(received(second), SERVER_PACKET_NPC_CLASS)).size(), 1u);
    // The second watcher also learns the class, and the object records when it became known to
    // that player.
    EXPECT_EQ(o->getKnownTime(*second.player) > 0, true);
    (void)received(first); // the second player's creation data; its network id is reused below
    engine->removeEntity(second.player);
    // Removing the watching player fires the object's leaves event and drops the level's watcher
    // count to 1.
    EXPECT_EQ(o->leaves, 1);
    EXPECT_EQ(a.getWatchingPlayers(), 1u);
    // A new object in the level introduces itself to the players there.
    WorldObject* late = object(a, 50, 50);
    (void)late->updateWatchedLevels(true);
    int created = 0;
    for (const Bytes& m : ofType(received(first), SERVER_PACKET_ENTITY_CREATE))
        created += u24At(m, 2) == late->getNetworkId();
    EXPECT_EQ(created, 1);
}

TEST_F(PlayerServerTest, AnEntityRemovedByAnEventIsNotIntroduced)
{
    struct Remover : WorldObject {
        using WorldObject::WorldObject;
        bool onPlayerEnters(Player&) override
        {
            // Runs while the player is being introduced to the level, so the victim is gone before
            // its own introduction.
            getEngine()->removeEntity(victim);
            return true;
        }
        AbstractLevelEntity* victim = nullptr;
    };
    Level& a = level("a.nw");
    auto* remover = new Remover(&a, 0, 0);
    extras.push_back(remover);
    ASSERT_TRUE(engine->addEntity(remover, false));
    remover->events(OBJECT_EVENT_PLAYER_ENTERS);
    WorldObject* victim = object(a, 10, 10);
    remover->victim = victim;
    Seat& s = seat(&a);
    for (const Bytes& m : ofType(received(s), SERVER_PACKET_ENTITY_CREATE))
        EXPECT_NE(u24At(m, 2), victim->getNetworkId());
    // The removed victim was neither sent nor recorded as known to the player.
    EXPECT_EQ(victim->getKnownTime(*s.player), 0.0);
}

TEST_F(PlayerServerTest, PropertiesFlushAtMostOncePerGameCycle)
{
    Level& a = level("a.nw");
    Seat& self = seat(&a);
    Seat& other = seat(&a);
    // One tick first, so that the properties marked at construction go out before the counted
    // steps.
    engine->update(0.5); // first tick: the construction marks go out
    (void)received(self);
    (void)received(other);
    const std::vector<double> steps {0.5, 0.5, 0.5};
    std::vector<size_t> flushes;
    for (double dt : steps) {
        self.player->bumpForceCounter();
        engine->update(dt);
        flushes.push_back(ofType(received(self), SERVER_PACKET_PROPERTIES).size());
    }
    // Although the force counter is bumped before every one of the three 0.5 steps, only the
    // middle step sends a properties message to the player's own client.
    EXPECT_EQ(flushes, (std::vector<size_t> {0, 1, 0}));
    // 55 is the player's own: the others' message holds the id alone.
    const std::vector<Bytes> toOther = ofType(received(other), SERVER_PACKET_PROPERTIES);
    ASSERT_EQ(toOther.size(), 1u);
    // A type byte and the 24-bit id only: the force-counter change is sent to the player itself
    // and not forwarded.
    EXPECT_EQ(toOther[0].size(), 4u);
    EXPECT_EQ(u24At(toOther[0], 1), self.player->getNetworkId());
}

TEST_F(PlayerServerTest, FlushSendsEveryMarkToItsOwnClientAndForwardedOnesToOthers)
{
    Level& a = level("a.nw");
    Seat& self = seat(&a);
    Seat& other = seat(&a);
    (void)received(self);
    (void)received(other);
    self.player->flushPropertyUpdates();
    const std::vector<Bytes> own = ofType(received(self), SERVER_PACKET_PROPERTIES);
    const std::vector<Bytes> forwarded = ofType(received(other), SERVER_PACKET_PROPERTIES);
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(forwarded.size(), 1u);
    // hearts (17) is forwarded, fullHearts (18) is not
    EXPECT_EQ(own[0], (Bytes {7, own[0][1], own[0][2], own[0][3], 17, 60, 0, 0, 18, 6, 0, 0}));
    EXPECT_EQ(forwarded[0], (Bytes {7, own[0][1], own[0][2], own[0][3], 17, 60, 0, 0}));
    // Forced marks are remembered for later viewers.
    EXPECT_GT(self.player->getPropertyChangeTime(PROP_HEARTS), 0.0);
    // After a flush, the next one is not due until one game cycle later.
    EXPECT_EQ(self.player->getNextPropertySync(), engine->getGameCycles() + 1.0);
}

TEST_F(PlayerServerTest, ClientMovementIsRelayedOnceToTheOthers)
{
    Level& a = level("a.nw");
    Seat& mover = seat(&a, 100, 200);
    Seat& other = seat(&a);
    (void)received(mover);
    (void)received(other);
    // Marks the player as moved by its client. The first update relays that movement and clears
    // the flag, so the second update relays nothing.
    mover.player->setPlayerFlags(PLAYER_FLAG_CLIENT_MOVED);
    (void)mover.player->update(0.5);
    (void)mover.player->update(0.5);
    const std::vector<Bytes> relayed = ofType(received(other), SERVER_PACKET_PLAYER_UPDATE);
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(u24At(relayed[0], 1), mover.player->getNetworkId());
    // The movement is not echoed back to the client that made it.
    EXPECT_TRUE(ofType(received(mover), SERVER_PACKET_PLAYER_UPDATE).empty());
    EXPECT_FALSE(mover.player->getPlayerFlags() & PLAYER_FLAG_CLIENT_MOVED);
}

TEST_F(PlayerServerTest, MovingPlayerTouchesWhatIsAheadOncePer200Ms)
{
    Level& a = level("a.nw");
    WorldObject* ahead = object(a, 70, 40);
    ahead->events(OBJECT_EVENT_PLAYER_TOUCHES_ME);
    ahead->setVisible(false); // the server's touch test does not skip invisible objects
    Seat& s = seat(&a, 40, 40);
    (void)s.player->setHSpeed(1);
    (void)s.player->update(0);
    (void)s.player->update(0);
    // Moving right with speed 1, two updates touch the object ahead only once. Another touch needs
    // the object's timers to advance 200 ms.
    EXPECT_EQ(ahead->touches, 1);
    ahead->updateTimers(4.0); // 200 ms
    (void)s.player->update(0);
    EXPECT_EQ(ahead->touches, 2);
}

TEST_F(PlayerServerTest, FlagsAreToldToTheClient)
{
    Seat& s = seat();
    PlayerServer& p = *s.player;
    const uint32_t hash = stridedHash("door");
    p.setFlag(hash, "door");
    // Setting an already-set flag still tells the client again. Unsetting a flag that was never
    // set sends nothing.
    p.setFlag(hash, "door");
    p.unsetFlag(stridedHash("never"));
    p.unsetFlag(hash);
    EXPECT_FALSE(p.flagSet(hash));
    const std::vector<Bytes> got = ofType(received(s), SERVER_PACKET_FLAG);
    // Type 36, a set byte (1 or 0), the name's length in two bytes, and the name.
    const Bytes set {36, 1, 4, 0, 'd', 'o', 'o', 'r'};
    const Bytes unset {36, 0, 4, 0, 'd', 'o', 'o', 'r'};
    EXPECT_EQ(got, (std::vector<Bytes> {set, set, unset}));
}

TEST_F(PlayerServerTest, WeaponsGetIndicesOneClassMessageAndAMessageEach)
{
    FakeClassServices services;
    services.classes["Bow"] = makeClass("Bow", {});
    Seat& s = seat();
    PlayerServer& p = *s.player;
    // An unknown class gives no weapon and sends no message.
    EXPECT_EQ(p.addWeapon(HashedString("Missing")), nullptr);
    IWeapon* first = p.addWeapon(HashedString("Bow"));
    IWeapon* second = p.addWeapon(HashedString("Bow"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getWeaponIndex(), 0);
    EXPECT_EQ(second->getWeaponIndex(), 1);
    EXPECT_TRUE(p.hasWeapon("Bow"));
    // The class-name match is case-sensitive.
    EXPECT_FALSE(p.hasWeapon("bow"));
    const std::vector<Bytes> got = received(s);
    // One class message for Bow, then a weapon message for each of the two weapons.
    ASSERT_EQ(types(got), (std::vector<uint8_t> {14, 18, 18}));
    EXPECT_EQ(got[2][1], 1);
    EXPECT_EQ(got[2][2], 0);
    EXPECT_EQ(got[2][3], 13); // "Sword of Test"

    // Firing: a removed weapon is skipped, an index outside the list calls nothing.
    p.setSelectedWeaponIndex(7);
    p.fireSelectedWeapon();
    engine->removeEntity(&first->getWeaponEntity());
    p.onWeaponFired(0);
    p.onWeaponFired(1);
    ASSERT_EQ(services.fired.size(), 1u);
    EXPECT_EQ(services.fired[0].first, second);
    engine->update(0);
    engine->deleteRemovedEntities();
    EXPECT_EQ(p.getWeaponCount(), 1);
    // getWeapon goes by position in the list while the weapon keeps the index it was given: the
    // surviving weapon is at position 0 but still has index 1.
    EXPECT_EQ(p.getWeapon(0), second);
    EXPECT_EQ(second->getWeaponIndex(), 1);
    EXPECT_EQ(p.getWeapon(1), nullptr);
    EXPECT_EQ(p.getWeapon(-1), nullptr);
}

TEST_F(PlayerServerTest, DeletedPlayerTakesItsWeaponsAlongDetached)
{
    FakeClassServices services;
    services.classes["Bow"] = makeClass("Bow", {});
    Seat& s = seat();
    IWeapon* weapon = s.player->addWeapon(HashedString("Bow"));
    ASSERT_NE(weapon, nullptr);
    engine->update(0);
    const int32_t weaponId = weapon->getWeaponEntity().getId();
    const sgs_Variable script = s.player->getScriptObject();
    // Acquired so the script value stays valid after the player is deleted; it is released at the
    // end of the test.
    sgs_Acquire(engine->getScriptEngine(), const_cast<sgs_Variable*>(&script));
    engine->removeEntity(s.player);
    s.player = nullptr;
    engine->deleteRemovedEntities();
    // The weapon lost its holder and went with the player; the script object has no player.
    EXPECT_EQ(engine->findEntityById(weaponId), nullptr);
    EXPECT_EQ(sgs_GetObjectDataP(const_cast<sgs_Variable*>(&script)), nullptr);
    sgs_Release(engine->getScriptEngine(), const_cast<sgs_Variable*>(&script));
}

TEST_F(PlayerServerTest, HeadChangeGoesToEveryOtherJoinedPlayer)
{
    Seat& a = seat();
    Seat& b = seat();
    Seat& c = seat();
    for (Seat* s : {&a, &b, &c})
        engine->getJoinedPlayers()[s->player->getNetworkId()] = s->player;
    testing::internal::CaptureStdout();
    a.player->setHead(HashedString("head9.png"));
    // One send is logged for each joined player other than the one whose head changed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SENDING\nSENDING\n");
    EXPECT_TRUE(a.player->isPropertyMarked(PROP_HEAD));
    for (Seat* s : {&b, &c}) {
        const std::vector<Bytes> got = ofType(received(*s), SERVER_PACKET_HEAD);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(u24At(got[0], 1), a.player->getNetworkId());
        // After the 24-bit id, the head message's bytes must match this string, which ends with
        // the new head's name.
        EXPECT_EQ(Bytes(got[0].begin() + 4, got[0].end()), bytesOf("\x1C\x09head9.png"));
    }
    EXPECT_TRUE(ofType(received(a), SERVER_PACKET_HEAD).empty());
}

TEST_F(PlayerServerTest, ClientTableWritesGoToThePlayerAndItsWatchers)
{
    Level& a = level("a.nw");
    Seat& self = seat(&a);
    Seat& other = seat(&a);
    (void)received(self);
    (void)received(other);
    sgs_Context* C = engine->getScriptEngine();
    UserTable& table = *self.player->getClientTable();
    // A write with an integer key sends nothing and stamps no client-table change.
    table.set(C, sgs_MakeInt(5), sgs_MakeInt(1), false);
    EXPECT_EQ(self.player->getPropertyChangeTime(PROP_CLIENT_TABLE), 0.0);
    table.set(C, "hp", sgs_MakeInt(3), false);
    for (Seat* s : {&self, &other}) {
        const std::vector<Bytes> got = ofType(received(*s), SERVER_PACKET_CLIENT_TABLE);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(u24At(got[0], 1), self.player->getNetworkId());
        // The text key "hp" goes to both the player and its watcher, after the 24-bit id, with a
        // length byte of 2 in front; the value's bytes follow.
        EXPECT_EQ(Bytes(got[0].begin() + 4, got[0].begin() + 7), bytesOf("\x02hp"));
        EXPECT_GT(got[0].size(), 7u);
    }
}

TEST_F(PlayerServerTest, DyingStopsTheAnimationOnce)
{
    Seat& s = seat();
    PlayerServer& p = *s.player;
    (void)p.setHSpeed(3);
    (void)p.setAni("walk.qani");
    // Giving an animation set the action to -1.
    EXPECT_EQ(p.getAction(), -1);
    EXPECT_TRUE(p.setAction(ACTION_DIE));
    EXPECT_EQ(p.getHSpeed(), 0.0);
    // Dying stops the horizontal movement and clears the animation.
    EXPECT_EQ(p.getAniInstance()->getSpec().text(), "");
    const double stamped = p.getPropertyChangeTime(PROP_ANI);
    EXPECT_FALSE(p.setAction(ACTION_DIE));
    // A second die is refused and leaves the animation's change time as it was.
    EXPECT_EQ(p.getPropertyChangeTime(PROP_ANI), stamped);
}

TEST_F(PlayerServerTest, ForceCounterRunsFrom1To255OncePerMessage)
{
    Seat& s = seat();
    PlayerServer& p = *s.player;
    p.setForceCounter(255);
    p.bumpForceCounter();
    // From 255 the first bump wraps to 1, skipping 0; the second bump leaves it at 1.
    p.bumpForceCounter();
    EXPECT_EQ(p.getForceCounter(), 1);
}

TEST_F(PlayerServerTest, LowerUsernameLowersOnlyAToZ)
{
    Seat& s = seat();
    s.player->setUsername(HashedString("HeRo_\xC4"));
    // Only A to Z are lowered: the underscore and the byte 0xC4 pass through unchanged, and the
    // stored username keeps its case.
    EXPECT_EQ(s.player->getLowerUsername().text(), "hero_\xC4");
    EXPECT_EQ(s.player->getUsername().text(), "HeRo_\xC4");
}

TEST_F(PlayerServerTest, LocalObjectsGoToOneClientWithTheirClassFirst)
{
    FakeClassServices services;
    const std::unique_ptr<NpcClass> chest = makeClass("chest", {"SHAPE 24 -1"});
    Level& a = level("a.nw");
    Seat& s = seat();
    sgs_Context* C = engine->getScriptEngine();
    sgs_Variable text;
    sgs_InitStringBuf(C, &text, "hi", 2);
    // x 10.7 and y -1. The message below carries them as 10 and as three 0xFF bytes, after the
    // level name "a.nw" with a length byte of 4. The shape values 24 and -1 follow as 24, 0 and
    // 0xFF, 0xFF.
    a.sendLocalObject(*s.player, 10.7, -1, *chest, {sgs_MakeInt(4), text});
    sgs_Release(C, &text);
    const std::vector<Bytes> got = received(s);
    // The chest's class (14) goes before the object itself (16).
    ASSERT_EQ(types(got), (std::vector<uint8_t> {14, 16}));
    const Bytes& m = got[1];
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 20),
        (Bytes {16, 2, 0, 0, 0, 4, 'a', '.', 'n', 'w', 10, 0, 0, 0xFF, 0xFF, 0xFF, 24, 0, 0xFF, 0xFF}));
    EXPECT_EQ(m[20], 5);
    EXPECT_EQ(m[26], 2); // two arguments
    // The object only goes to this one client, so nothing is added to the level's local objects.
    EXPECT_TRUE(a.getLocalObjects().empty());
}

TEST_F(PlayerServerTest, PlayerTimersWanderAndNicknames)
{
    Seat& s = seat();
    PlayerServer& p = *s.player;
    const HashedString ai("AI");
    p.updateTimers(40.0); // 2000 ms
    // 40.0 timer units are 2000 ms, so the AI timer runs out. A player that is not wandering gets
    // no speed and no new timer.
    EXPECT_FALSE(p.hasTimer(ai)); // not wandering: not armed again
    EXPECT_EQ(p.getHSpeed(), 0.0);
    p.setPlayerFlags(PLAYER_FLAG_WANDER);
    // While wandering, the AI timer sets a horizontal speed between -5 and 4, and re-arms itself
    // for 4000 to 8000 ms.
    EXPECT_TRUE(p.onTimerExpired(ai));
    EXPECT_GE(p.getHSpeed(), -5.0);
    EXPECT_LE(p.getHSpeed(), 4.0);
    EXPECT_GE(p.getTimer(ai), 4000);
    EXPECT_LT(p.getTimer(ai), 8000);
    EXPECT_TRUE(p.onTimerExpired(HashedString("HIDE_NICK")));
    // The HIDE_NICK timer turns off the show-nickname flag.
    EXPECT_FALSE(p.getPlayerFlags() & PLAYER_FLAG_SHOW_NICKNAME);
    // Neither the chat nor a script handles it.
    EXPECT_FALSE(p.onTimerExpired(HashedString("mine")));
}

TEST_F(PlayerServerTest, ColoursBlockingAndChangedProperties)
{
    Seat& s = seat();
    PlayerServer& p = *s.player;
    p.setColor(6, 0x12345678);
    p.setColor(2, 0x11223344);
    p.applyColors();
    // Applying the colours copies the colour set for slot 2 into the animation's body colour 2,
    // one byte per channel, and marks PROP_COLORS.
    EXPECT_EQ(p.getAniInstance()->getBodyColour(2), (AniInstance::Colour {0x11, 0x22, 0x33, 0x44}));
    EXPECT_TRUE(p.isPropertyMarked(PROP_COLORS));
    EXPECT_TRUE(p.blocksMovement(nullptr));
    (void)p.setAction(ACTION_DIE);
    // A living player blocks movement; a dead one does not.
    EXPECT_FALSE(p.blocksMovement(nullptr));

    // Each marked property with its id; the set is emptied.
    const ByteBuffer taken = p.takeChangedProperties();
    // The construction marks for hearts (17) and fullHearts (18) come first, with the colours' id
    // after them. Taking them empties the set, so a second take returns nothing.
    EXPECT_EQ(Bytes(taken.data(), taken.data() + 8), (Bytes {17, 60, 0, 0, 18, 6, 0, 0}));
    EXPECT_EQ(taken.data()[8], PROP_COLORS);
    EXPECT_TRUE(p.getChangedProperties().empty());
    EXPECT_EQ(p.takeChangedProperties().size(), 0u);
}

TEST_F(PlayerServerTest, LocalObjectSendsAtMostTheArgumentsItsCountHolds)
{
    const std::unique_ptr<NpcClass> chest = makeClass("chest", {});
    Level& a = level("a.nw");
    Seat& s = seat();
    const std::vector<sgs_Variable> arguments(300, sgs_MakeInt(1));
    a.sendLocalObject(*s.player, 0, 0, *chest, arguments);
    const std::vector<Bytes> got = ofType(received(s), SERVER_PACKET_ENTITY_CREATE);
    ASSERT_EQ(got.size(), 1u);
    // The byte offsets before the argument count add up to 26 for a level named "a.nw", the same
    // place the two-argument test above reads.
    const size_t countAt = 1 + 1 + 3 + 1 + 4 + 3 + 3 + 2 + 2 + 1 + 5;
    // 300 arguments are given, but the count byte holds at most 255.
    EXPECT_EQ(got[0][countAt], 255);
    // Only 255 arguments follow the count. They are identical, so each takes 2 bytes plus the
    // length read right after the count.
    EXPECT_EQ(got[0].size(), countAt + 1 + 255 * (2 + size_t(got[0][countAt + 1])));
}
