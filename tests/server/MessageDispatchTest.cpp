/*
 * Drives the engine's handling of client messages directly, without sockets. handle() wraps raw
 * bytes as a message and passes them to handlePacket for a seated player. The tests then check
 * player state, the globals set by script handlers, and what other seats received. Bodies are
 * assembled from bytes and 24-bit values with u24() and cat(). Scripts are run and read back as
 * strings, and script values are serialized the way clients send them. Seats, levels, objects and
 * the received-message helpers come from PlayerWorldTest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ScriptGlobals.h"
#include "level/LevelLink.h"
#include "level/Sign.h"
#include "objects/ScriptableLevelObject.h"
#include "server/ServerScriptFunctions.h"
#include "tests/server/PlayerWorld.h"

using namespace Brivell;
using namespace Brivell::Testing;

namespace {

class MessageDispatchTest : public PlayerWorldTest {
protected:
    // Scripts run from here on in this process, as in the running server.
    static void SetUpTestSuite()
    {
        // A function-local static is initialized once per process, so the engine is set up and the
        // script functions registered only once, even across suites.
        static const bool started = [] {
            getEngine()->init();
            registerServerScriptFunctions(getEngine()->getScriptEngine());
            return true;
        }();
        (void)started;
    }

    void handle(PlayerServer& player, const Bytes& body)
    {
        ByteBuffer message(body.data(), uint32_t(body.size()));
        engine->handlePacket(player, message);
    }
    static Bytes u24(uint32_t v)
    {
        Bytes out;
        putU24(out, v);
        return out;
    }
    static Bytes cat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    }
    void run(const std::string& code)
    {
        // A negative result from running the code fails the test at once.
        ASSERT_GE(sgs_ExecString(engine->getScriptEngine(), code.c_str()), 0);
    }
    std::string global(const char* name)
    {
        sgs_Context* C = engine->getScriptEngine();
        // Each helper pushes its value, reads it and pops it again, so the script stack ends as it
        // began.
        sgs_PushGlobalByName(C, name);
        std::string text = sgs_ToString(C, -1);
        sgs_Pop(C, 1);
        return text;
    }
    // The value's bytes as clients send and receive script values.
    std::string serialized(sgs_Variable value)
    {
        sgs_Context* C = engine->getScriptEngine();
        sgs_SerializeExt(C, value, 2);
        std::string bytes(sgs_GetStringPtr(C, -1), size_t(sgs_GetStringSize(C, -1)));
        sgs_Pop(C, 1);
        return bytes;
    }
    // A level of the engine itself, as warps find levels; ready without a file.
    Level& engineLevel(const char* name)
    {
        // Created through the engine, so findLevel and warps find it. Marking it ready and
        // rebuilding its grids lets it be used without loading a file.
        Level& made = *engine->createLevel(HashedString(name));
        made.setState(LEVEL_STATE_READY);
        made.rebuildGrids();
        return made;
    }
};

TEST_F(MessageDispatchTest, MoveIsTakenOnlyWithTheCurrentForceCounter)
{
    Level& a = level("a.nw");
    Seat& s = seat(&a, 32, 32);
    PlayerServer& p = *s.player;
    p.bumpForceCounter();
    const uint8_t current = p.getForceCounter();
    // x 100, y 120, hspeed 1.5, vspeed -0.5, dir 3
    const Bytes values = cat({u24(100), u24(120), {150, 0}, {0xCE, 0xFF}, {3}});
    // A counter one behind the current one drops the whole move: x stays 32 and no moved flag is
    // set.
    handle(p, cat({{CLIENT_PACKET_MOVE, uint8_t(current - 1)}, values}));
    EXPECT_EQ(p.getX(), 32);
    EXPECT_FALSE(p.getPlayerFlags() & PLAYER_FLAG_CLIENT_MOVED);

    // The change times checked below must equal the engine's cycle count after this update.
    engine->update(0.5);
    handle(p, cat({{CLIENT_PACKET_MOVE, current}, values}));
    EXPECT_EQ(p.getX(), 100);
    EXPECT_EQ(p.getY(), 120);
    // The 16-bit fields are hundredths, read little-endian and signed: {150, 0} is 150, giving
    // 1.5, and {0xCE, 0xFF} is −50, giving −0.5.
    EXPECT_DOUBLE_EQ(p.getHSpeed(), 1.5);
    EXPECT_DOUBLE_EQ(p.getVSpeed(), -0.5);
    EXPECT_EQ(p.getDir(), 3u);
    EXPECT_TRUE(p.getPlayerFlags() & PLAYER_FLAG_CLIENT_MOVED);
    for (uint32_t id : {PROP_X, PROP_Y, PROP_HSPEED, PROP_VSPEED, PROP_DIR})
        EXPECT_EQ(p.getPropertyChangeTime(id), engine->getGameCycles()) << id;
    EXPECT_EQ(p.getLastChangeTime(), engine->getGameCycles());
}

// Forwarded ids go on to the others, once per watched level; an id a client may not set (12,
// rupees) is consumed, neither applied nor forwarded; a forced id is skipped until the client
// confirms the counter; chat stays with a script that handles it.
TEST_F(MessageDispatchTest, PropertiesAreFilteredAndForwarded)
{
    Level& a = level("a.nw");
    Seat& self = seat(&a);
    Seat& other = seat(&a);
    PlayerServer& p = *self.player;
    p.setAttributeInt(attributeKeys().rupees, 5);
    p.bumpForceCounter();
    p.forceProperty(PROP_X);
    const uint8_t current = p.getForceCounter();
    (void)received(other);
    const Bytes chat = {PROP_CHAT, 2, 0, 'h', 'i'};
    // With a stale counter, the forced X of 300 is skipped and the rupees value of 99 is consumed.
    // Dir and chat are applied, and only they are forwarded, in the order they came.
    handle(p,
        cat({{CLIENT_PACKET_PROPERTIES, uint8_t(current - 1), PROP_X}, u24(300), {PROP_RUPEES}, u24(99),
            {PROP_DIR, 1}, chat}));
    EXPECT_EQ(p.getX(), 32);
    EXPECT_EQ(p.getAttributeInt(attributeKeys().rupees), 5);
    EXPECT_EQ(p.getDir(), 1u);
    EXPECT_EQ(p.getChat(), "hi");
    std::vector<Bytes> got = ofType(received(other), SERVER_PACKET_PROPERTIES);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], cat({{SERVER_PACKET_PROPERTIES}, u24(p.getNetworkId()), {PROP_DIR, 1}, chat}));

    // The same X with the current counter is now applied and forwarded in one message.
    handle(p, cat({{CLIENT_PACKET_PROPERTIES, current, PROP_X}, u24(300)}));
    EXPECT_EQ(p.getX(), 300);
    EXPECT_EQ(ofType(received(other), SERVER_PACKET_PROPERTIES).size(), 1u);

    run("registerGameEvent(GAME_EVENT_PLAYER_CHATS, function(player, text){ global heard = text; });");
    // Once a chat handler is registered, the chat is handled by the script and nothing is
    // forwarded.
    handle(p, cat({{CLIENT_PACKET_PROPERTIES, current}, {PROP_CHAT, 3, 0, 'y', 'o', '!'}}));
    EXPECT_EQ(global("heard"), "yo!");
    EXPECT_TRUE(ofType(received(other), SERVER_PACKET_PROPERTIES).empty());
}

TEST_F(MessageDispatchTest, ObjectEventsReachOnlyTriggersOfKnownObjects)
{
    Level& a = level("a.nw");
    Level& far = level("far.nw");
    NpcClass& npcClass = engine->getNpcClassForCode(
        HashedString("function onTriggerRing(a, b, p){ global rung = [a, b, p === me]; }"
                     "function onTimeout(){ global rung = \"timeout\"; }"));
    auto* bell = new ScriptableLevelObject(&a, 100, 100, 16, 16, &npcClass);
    auto* unseen = new ScriptableLevelObject(&far, 100, 100, 16, 16, &npcClass);
    for (auto* o : {bell, unseen}) {
        extras.push_back(o);
        ASSERT_TRUE(engine->addEntity(o, false));
    }
    Seat& s = seat(&a);
    sgs_SetGlobalByName(engine->getScriptEngine(), "me", s.player->getScriptObject());
    run("global rung = null;");
    const auto event = [&](const AdvancedLevelObject& target, const std::string& name) {
        const std::string five = serialized(sgs_MakeInt(5));
        // Body layout: type, a zero byte, the target's id, a length-prefixed name and the argument
        // count 2. Each argument follows as a 24-bit length and serialized bytes. The second
        // argument, "bad", reaches the script as null.
        Bytes body = cat({{CLIENT_PACKET_OBJECT_EVENT, 0}, u24(target.getNetworkId()), {uint8_t(name.size())},
            bytesOf(name), {2}, u24(uint32_t(five.size())), bytesOf(five), u24(3), bytesOf("bad")});
        handle(*s.player, body);
    };
    // Nothing runs for an object on a level the seat is not on, for a name that is not a trigger,
    // or for the bare "onTrigger".
    event(*unseen, "onTriggerRing");
    event(*bell, "onTimeout");
    event(*bell, "onTrigger");
    EXPECT_EQ(global("rung"), "null");
    event(*bell, "onTriggerRing");
    EXPECT_EQ(global("rung"), "[5,null,true]");
}

TEST_F(MessageDispatchTest, PushMovesThePlayerAndAKnownObject)
{
    Level& a = level("a.nw");
    Level& far = level("far.nw");
    WorldObject* crate = object(a, 200, 200);
    WorldObject* unseen = object(far, 200, 200);
    Seat& self = seat(&a, 100, 100);
    Seat& other = seat(&a);
    PlayerServer& p = *self.player;
    const uint8_t counter = p.getForceCounter();
    (void)received(other);

    // With first byte 1 nothing happens: the player, its counter and the crate are unchanged.
    handle(p, cat({{CLIENT_PACKET_PUSH, 1}, u24(crate->getNetworkId()), {3}, u24(150), u24(150)}));
    EXPECT_EQ(p.getX(), 100);
    EXPECT_EQ(p.getForceCounter(), counter);
    EXPECT_EQ(crate->getLinearMove(), nullptr);

    // The target is on another level, so only the pusher moves. It is placed at 150,140 facing 3
    // with a bumped counter, and others get one message with its id and a linear move.
    handle(p, cat({{CLIENT_PACKET_PUSH, 0}, u24(unseen->getNetworkId()), {3}, u24(150), u24(140)}));
    EXPECT_EQ(unseen->getLinearMove(), nullptr);
    EXPECT_NE(p.getForceCounter(), counter);
    EXPECT_EQ(p.getX(), 150);
    EXPECT_EQ(p.getY(), 140);
    EXPECT_EQ(p.getDir(), 3u);
    std::vector<Bytes> got = ofType(received(other), SERVER_PACKET_PROPERTIES);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(u24At(got[0], 1), p.getNetworkId());
    EXPECT_EQ(got[0][4], PROP_LINEAR_MOVE);
    EXPECT_EQ(p.getPropertyChangeTime(PROP_LINEAR_MOVE), engine->getGameCycles());
    // The push goes on over 16 time units, 16 pixels to the right.
    for (int i = 0; i < 20; ++i)
        (void)p.update(1.0);
    // After 20 updates of 1.0 the move has run its 16 units: 150 + 16 = 166, and it is then
    // cleared.
    EXPECT_EQ(p.getX(), 166);
    EXPECT_EQ(p.getLinearMove(), nullptr);
    (void)received(other); // the updates' own property messages

    // A direction outside 0 to 3, which a client may send, pushes nowhere.
    handle(p, cat({{CLIENT_PACKET_PUSH, 0}, u24(0), {7}, u24(150), u24(140)}));
    // Direction 7 still starts a move, but one with zero velocity.
    ASSERT_NE(p.getLinearMove(), nullptr);
    EXPECT_EQ(p.getLinearMove()->vx, 0.0);
    EXPECT_EQ(p.getLinearMove()->vy, 0.0);
    // Turns the pusher back to direction 3, so the crate push below starts from that facing.
    handle(p, cat({{CLIENT_PACKET_PUSH, 0}, u24(0), {3}, u24(150), u24(140)}));
    (void)received(other);

    // The crate moves the way the pusher faced before the message turns it.
    handle(p, cat({{CLIENT_PACKET_PUSH, 0}, u24(crate->getNetworkId()), {2}, u24(150), u24(140)}));
    ASSERT_NE(crate->getLinearMove(), nullptr);
    EXPECT_EQ(crate->getLinearMove()->vx, 1.0);
    EXPECT_EQ(crate->getLinearMove()->vy, 0.0);
    // Others hear first of the crate, then of the pusher.
    got = ofType(received(other), SERVER_PACKET_PROPERTIES);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(u24At(got[0], 1), crate->getNetworkId());
    EXPECT_EQ(u24At(got[1], 1), p.getNetworkId());
}

TEST_F(MessageDispatchTest, UdpSettingsAndProbe)
{
    Seat& s = seat();
    NetConnection& c = *s.connection;
    handle(*s.player, {CLIENT_PACKET_UDP_PROBE});
    // A probe before any UDP port is known queues nothing. After port 4321 one datagram is queued,
    // and enable with a byte sets UDP on while enable without one clears it.
    EXPECT_EQ(c.queuedDatagrams(), 0u);
    handle(*s.player, cat({{CLIENT_PACKET_UDP_PORT}, u24(4321)}));
    EXPECT_EQ(c.udpPort(), 4321u);
    handle(*s.player, {CLIENT_PACKET_UDP_PROBE});
    EXPECT_EQ(c.queuedDatagrams(), 1u);
    EXPECT_FALSE(c.udpEnabled());
    handle(*s.player, {CLIENT_PACKET_UDP_ENABLE, 7});
    EXPECT_TRUE(c.udpEnabled());
    handle(*s.player, {CLIENT_PACKET_UDP_ENABLE});
    EXPECT_FALSE(c.udpEnabled());
}

TEST_F(MessageDispatchTest, PlayerDataIsRelayedWithTheBytesThatCame)
{
    Level& a = level("a.nw");
    Seat& from = seat(&a);
    Seat& to = seat(&a);
    WorldObject* crate = object(a, 200, 200);
    (void)received(to);
    const Bytes forty(40, 'x');
    // The relay replaces the target id with the sender's and sends the 40 bytes that came, not the
    // 100 claimed. The message addressed to the crate adds nothing for this seat.
    handle(*from.player, cat({{CLIENT_PACKET_PLAYER_DATA}, u24(to.player->getNetworkId()), u24(100), forty}));
    handle(*from.player, cat({{CLIENT_PACKET_PLAYER_DATA}, u24(crate->getNetworkId()), u24(1), {'y'}}));
    const std::vector<Bytes> got = ofType(received(to), SERVER_PACKET_PLAYER_DATA);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], cat({{SERVER_PACKET_PLAYER_DATA}, u24(from.player->getNetworkId()), u24(40), forty}));
}

// Types the server does not handle itself, the login's among them, go to the script's handler
// with the type and the player; the last handler registered for a type is the one called.
TEST_F(MessageDispatchTest, OtherTypesGoToTheRegisteredScriptHandler)
{
    Seat& s = seat();
    sgs_SetGlobalByName(engine->getScriptEngine(), "me", s.player->getScriptObject());
    // Type 200 is registered twice, and the later handler, second, wins. Registering the number 5
    // for type 8 leaves first in place. Types 201 and 22 have no handler, and the empty message is
    // dispatched as type 0, giving the closing first0.
    run("global calls = [];"
        "function first(t, p){ calls.push(\"first\" $ t); }"
        "function second(t, p){ calls.push(t $ (p === me)); }"
        "foreach (t : [0, 1, 3, 8, 200, 256]) registerServerPackage(t, first);"
        "registerServerPackage(200, second); registerServerPackage(8, 5);");
    for (uint8_t type : {0, 1, 3, 8, 200, 201, 22})
        handle(*s.player, {type, 1, 2, 3});
    handle(*s.player, {});
    EXPECT_EQ(global("calls"), "[first0,first1,first3,first8,200true,first0]");
}

// A name that names no level file adds no level; a known level is sent once.
TEST_F(MessageDispatchTest, EnterLevelSendsOnlyLevelsThatExist)
{
    Level& known = engineLevel("entered.nw");
    Seat& s = seat();
    // The byte after the type is the name's length, 11 here and 10 for entered.nw.
    const Bytes made = cat({{CLIENT_PACKET_ENTER_LEVEL, 11}, bytesOf("madeup99.nw")});
    handle(*s.player, made);
    EXPECT_EQ(engine->findLevel(HashedString("madeup99.nw")), nullptr);
    handle(*s.player, cat({{CLIENT_PACKET_ENTER_LEVEL, 10}, bytesOf("entered.nw")}));
    handle(*s.player, cat({{CLIENT_PACKET_ENTER_LEVEL, 10}, bytesOf("entered.nw")}));
    // Two requests for the known level send it once, and entering does not place the player on it.
    EXPECT_EQ(types(received(s)), (std::vector<uint8_t> {SERVER_PACKET_LEVEL}));
    EXPECT_EQ(s.player->getLevel(), nullptr);
    (void)known;
}

TEST_F(MessageDispatchTest, DropsAndWeaponFireTurnThePlayerAndReachScripts)
{
    FakeClassServices services;
    services.classes["Bow"] = makeClass("Bow", {});
    Seat& s = seat();
    PlayerServer& p = *s.player;
    IWeapon* bow = p.addWeapon(HashedString("Bow"));
    ASSERT_NE(bow, nullptr);
    // The byte after the type turns the player to direction 1, and the fake services record that
    // the bow fired.
    handle(p, {CLIENT_PACKET_WEAPON_FIRED, 1, 0, 0});
    EXPECT_EQ(p.getDir(), 1u);
    ASSERT_EQ(services.fired.size(), 1u);
    EXPECT_EQ(services.fired[0].first, bow);

    run("global drops = [];"
        "registerGameEvent(GAME_EVENT_PLAYER_DROP_ITEM, function(p, t){ drops.push(\"item:\" $ t); });"
        "registerGameEvent(GAME_EVENT_PLAYER_DROP_INVENTORY, function(p, t){ drops.push(\"all:\" $ t); });");
    // A drop item names the item by length and text ("bow"); a drop of the inventory carries no
    // text, so its handler gets an empty string.
    handle(p, {CLIENT_PACKET_DROP_ITEM, 3, 3, 'b', 'o', 'w'});
    handle(p, {CLIENT_PACKET_DROP_INVENTORY, 0});
    EXPECT_EQ(p.getDir(), 0u);
    EXPECT_EQ(global("drops"), "[item:bow,all:]");
}

TEST_F(MessageDispatchTest, SignsAreShownByIndexOrText)
{
    Level& a = level("signs.nw");
    auto sign = std::make_unique<Sign>(0, 0, 32, 16);
    sign->text = "Hello";
    a.addSign(std::move(sign));
    Seat& s = seat(&a);
    (void)received(s);
    // Index −1 sends the text itself: 303 bytes made of the type, a 16-bit little-endian length of
    // 300, and the text.
    engine->displaySign(*s.player, -1, std::string(300, 't'));
    engine->displaySign(*s.player, 5, "ignored");
    sgs_SetGlobalByName(engine->getScriptEngine(), "me", s.player->getScriptObject());
    run("displaySign(me, 1); displaySign(me, -1); displaySign(me, 0);");
    EXPECT_TRUE(s.player->getPlayerFlags() & PLAYER_FLAG_READING);
    const std::vector<Bytes> got = received(s);
    // Five calls give three messages: the text, index 5 without its text, and index 0. The script
    // calls with 1 and −1 send nothing.
    ASSERT_EQ(
        types(got), (std::vector<uint8_t> {SERVER_PACKET_SIGN_TEXT, SERVER_PACKET_SIGN, SERVER_PACKET_SIGN}));
    EXPECT_EQ(got[0].size(), 303u);
    EXPECT_EQ(got[0][1] | got[0][2] << 8, 300);
    EXPECT_EQ(got[1], (Bytes {SERVER_PACKET_SIGN, 5, 0}));
    EXPECT_EQ(got[2], (Bytes {SERVER_PACKET_SIGN, 0, 0}));
}

// Every joined player hears of the writes of a text key, once a tick with the latest value; other
// keys and refused writes send nothing.
TEST_F(MessageDispatchTest, ServerTableWritesGoToEveryJoinedPlayer)
{
    Seat& a = seat();
    Seat& b = seat();
    Seat& waiting = seat();
    // Only a and b are put among the joined players; waiting is not, so it must receive nothing.
    for (Seat* s : {&a, &b})
        engine->getJoinedPlayers()[s->player->getNetworkId()] = s->player;
    // Several writes of a key in a tick go out once, with the latest value.
    run("server.score = 8; server[3] = 1; server[null] = 2; server.score = 7;");
    engine->sendServerTableChanges();
    const std::string seven = serialized(sgs_MakeInt(7));
    const Bytes expected = cat({{SERVER_PACKET_SERVER_TABLE, 5}, bytesOf("score"), bytesOf(seven)});
    for (Seat* s : {&a, &b})
        EXPECT_EQ(received(*s), (std::vector<Bytes> {expected}));
    EXPECT_TRUE(received(waiting).empty());
    // With no new writes, a second send gives nothing.
    engine->sendServerTableChanges();
    for (Seat* s : {&a, &b})
        EXPECT_TRUE(received(*s).empty());
}

// A player that walks onto a link is warped once; it stays on the link it arrives on until it has
// moved off every link.
TEST_F(MessageDispatchTest, WalkingOntoALinkWarpsOnce)
{
    Level& from = level("linked.nw");
    Level& to = engineLevel("linkedto.nw");
    // The link spans x 100 to 116 and y 0 to 64. Destination x "2" lands the player at 32, and
    // "playery" keeps its y of 16.
    auto link = std::make_unique<LevelLink>(100, 0, 16, 64, 0);
    link->destinationLevel = HashedString("linkedto.nw");
    link->destinationX = HashedString("2");
    link->destinationY = HashedString("playery");
    from.addLink(std::move(link));
    Seat& s = seat(&from, 40, 16);
    PlayerServer& p = *s.player;
    (void)received(s);
    const uint8_t counter = p.getForceCounter();
    (void)p.setHSpeed(1);
    p.setX(60); // 8 pixels short of the link
    (void)p.update(0.5);
    EXPECT_EQ(p.getLevel(), &from);
    p.setX(62);
    (void)p.update(0.5);
    ASSERT_EQ(p.getLevel(), &to);
    EXPECT_EQ(p.getX(), 32);
    EXPECT_EQ(p.getY(), 16);
    // The bumped counter makes the client's moves sent with the old counter be dropped, as in the
    // move test.
    EXPECT_NE(p.getForceCounter(), counter);
    const std::vector<uint8_t> sent = types(received(s));
    EXPECT_NE(std::find(sent.begin(), sent.end(), SERVER_PACKET_LEVEL), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), SERVER_PACKET_LEVEL_CHANGE), sent.end());
    // The player arrives flagged on a link, so standing on the destination's links does not warp
    // it again.
    EXPECT_TRUE(p.hasFlags(ENTITY_STATUS_ON_LINK));
}

TEST_F(MessageDispatchTest, StandingOnALinkDoesNotWarpAgain)
{
    Level& from = level("bounce.nw");
    (void)engineLevel("bounceto.nw");
    auto link = std::make_unique<LevelLink>(0, 0, 64, 64, 0);
    link->destinationLevel = HashedString("bounceto.nw");
    from.addLink(std::move(link));
    Seat& s = seat(&from, 16, 16);
    PlayerServer& p = *s.player;
    p.setFlags(ENTITY_STATUS_ON_LINK); // as after arriving here
    p.setX(17);
    (void)p.update(0.5);
    // The flag stops this move onto the link from warping.
    EXPECT_EQ(p.getLevel(), &from);
    p.setX(200); // off every link: the flag goes
    (void)p.update(0.5);
    EXPECT_FALSE(p.hasFlags(ENTITY_STATUS_ON_LINK));
    p.setX(20);
    (void)p.update(0.5);
    // Once the flag has gone, stepping back onto the link warps the player.
    EXPECT_NE(p.getLevel(), &from);
}

} // namespace
