/*
 * Drives the script-facing members of server NPCs through script source run in the engine, and
 * checks printed output, entity state, marked properties and the packets captured by the relay.
 * The fixture builds one level with two players and an NPC, exposes them as script globals, and
 * clears the relay so each test sees only its own packets. freshNpc rebinds the global o to a new
 * NPC without pending marks, so table cases do not see each other's changes. Tests cover member
 * reads and writes, class and own-dict lookup, drawing and visibility, shape, player queries,
 * removal and sound, leaps, triggers, and calls with a wrong receiver or wrong arguments.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "level/QuarnExplosion.h"
#include "objects/NetProperty.h"
#include "objects/ObjectEvents.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/level/TestLevelHost.h"
#include "tests/objects/ScriptMembersFixture.h"
#include "tests/objects/TestNetWorld.h"

using namespace Brivell;

namespace {

using Hero = StillPlayer;

// A server engine with an NPC `o` at (48, 64) in the standalone level `lvl` of 256 x 256 pixels,
// whose players are `p` at (100, 100) and `q` at (200, 200); the globals nan and inf, which
// scripts cannot write as literals.
class NpcMembers : public ScriptMembersFixture<> {
protected:
    // Members are initialised in declaration order, level first, so the players and the NPC go
    // into a level that already exists; size and ready state are set afterwards in the body.
    NpcMembers()
        : level(host.addLevel("field"))
        , p(addPlayer(100, 100))
        , q(addPlayer(200, 200))
        , npc(add(48, 64))
    {
        level.setSize(256, 256);
        level.setState(LEVEL_STATE_READY);
        engine.setGameCycles(1.0);
        setGlobal("o", npc.getScriptObject());
        setGlobal("p", p.getScriptObject());
        setGlobal("q", q.getScriptObject());
        setGlobal("lvl", level.getScriptObject());
        // Packets sent while the world was being built are dropped, leaving each test only what
        // its own code sends.
        relay.sent.clear();
    }
    // The players were put into the level by hand, so they leave it by hand.
    void TearDown() override
    {
        // Every added entity is taken out of the level before removeAdded runs, in the order it
        // was added.
        for (AbstractLevelEntity* entity : added)
            level.removeEntity(entity);
        removeAdded();
    }

    ScriptableLevelObject& add(double x, double y, const char* code = "")
    {
        return addNpc(level, x, y, code);
    }

    Hero& addPlayer(double x, double y)
    {
        Hero& hero = adopt(new Hero(x, y));
        level.addEntity(&hero);
        return hero;
    }

    // A fresh NPC as `o`, its marks cleared.
    ScriptableLevelObject& freshNpc()
    {
        // Marks are cleared by flushing them with sendPropertyUpdates, and the packets of that
        // flush are then dropped from the relay. Each new NPC stays in added and in the level
        // until TearDown.
        ScriptableLevelObject& fresh = add(48, 64);
        fresh.sendPropertyUpdates();
        sgs_SetGlobalByName(engine.getScriptEngine(), "o", fresh.getScriptObject());
        relay.sent.clear();
        return fresh;
    }

    // The messages of one type sent, with their receivers.
    std::vector<SentPacket> sent(uint8_t type) const
    {
        // Matches on the first byte, the message type; empty packets are passed over.
        std::vector<SentPacket> found;
        for (const SentPacket& packet : relay.sent)
            if (!packet.bytes.empty() && packet.bytes[0] == type)
                found.push_back(packet);
        return found;
    }

    // The serialised bytes of a script expression's value.
    std::vector<uint8_t> serialised(const char* expression)
    {
        // Evaluates the expression into a global so it can be fetched as a variable, then copies
        // the serialised string from the top of the stack and pops it, leaving the stack as found.
        // The trigger test builds its expected arguments from these bytes.
        sgs_Context* C = engine.getScriptEngine();
        sgs_ExecString(C, (std::string("global value = ") + expression + ";").c_str());
        sgs_Variable value;
        sgs_GetGlobalByName(C, "value", &value);
        sgs_SerializeExt(C, value, 0);
        sgs_Release(C, &value);
        std::vector<uint8_t> bytes(
            sgs_GetStringPtr(C, -1), sgs_GetStringPtr(C, -1) + sgs_GetStringSize(C, -1));
        sgs_Pop(C, 1);
        return bytes;
    }

    Level& level;
    Hero& p;
    Hero& q;
    ScriptableLevelObject& npc;
};

TEST_F(NpcMembers, PropertiesReadWriteAndMark)
{
    // Each case runs on a fresh NPC and lists its output and the property ids it marks. Writes of
    // non-finite values are ignored: after nan and inf, z prints 0 and nothing is marked.
    // propertySyncTime likewise stays at 50 after nan, -inf and 10^300. canCarry is a view of
    // carryPower: false sets it to 0, true to -1. The name keeps "door" when given a number or
    // null.
    const MemberCase cases[] = {
        {"o.z = 2.5; println(o.z);", "2.5\n", {PROP_Z}},
        {"o.z = nan; o.z = inf; println(o.z);", "0\n", {}},
        {"o.canCarry = false; println(o.canCarry, o.carryPower);", "false0\n", {PROP_CARRY_POWER}},
        {"o.canCarry = true; println(o.canCarry, o.carryPower);", "true-1\n", {PROP_CARRY_POWER}},
        {"o.carryPower = 1; o.pushPower = 2; o.pullPower = 3; println(o.carryPower, o.pushPower, "
         "o.pullPower);",
            "123\n", {PROP_CARRY_POWER, PROP_PUSH_POWER, PROP_PULL_POWER}},
        {"o.name = \"door\"; o.name = 5; o.name = null; println(o.name);", "door\n", {}},
        {"println(o.timeout); o.setTimer(1.5); println(o.timeout);", "0\n1.5\n", {}},
        {"o.visible = false; println(o.visible);", "false\n", {PROP_MOVEMENT_FLAGS}},
        {"o.canSuspend = false; o.followLinks = 1; println(o.canSuspend, o.followLinks);", "falsetrue\n", {}},
        {"println(o.blockingTiles); o.blockingTiles = 6; println(o.blockingTiles);", "2086\n6\n", {}},
        {"println(o.propertySyncTime); o.propertySyncTime = 100; println(o.propertySyncTime);", "50\n100\n",
            {PROP_FORCE_COUNTER}},
        {"o.propertySyncTime = nan; o.propertySyncTime = -inf; o.propertySyncTime = pow(10, 300); "
         "println(o.propertySyncTime);",
            "50\n", {}},
        {"println(o.anis[1], o.anis.size); o.anis = [\"a.qani\"]; o.anis = 5; println(o.anis.size, "
         "o.anis[0]);",
            "walk.qani17\n1a.qani\n", {}},
        {"o.action = 1; println(o.action);", "1\n", {PROP_ANI}},
        {"println(o.width, o.height, o.isLocal, o.player, o.weaponName == \"\", o.level == lvl);",
            "1616falsenulltruetrue\n", {}},
        {"println(o.imageName == \"\", o.image);", "truenull\n", {}},
        // Read-only members keep their values.
        {"o.width = 1; o.height = 1; o.image = 1; o.imageName = \"x\"; o.timeout = 3; o.className = \"x\"; "
         "o.weaponName = \"x\"; o.player = p; o.isLocal = true; o.level = null; "
         "println(o.width, o.height, o.imageName, o.timeout, o.weaponName, o.player, o.isLocal, o.level == "
         "lvl);",
            "16160nullfalsetrue\n", {}},
    };
    // expectCases is given a factory, so every case starts from a new NPC bound to o.
    expectCases(cases, [this]() -> const AdvancedLevelObject& { return freshNpc(); });
    // The cases touched only the fresh NPCs; the fixture NPC's getter still returns 1.0.
    EXPECT_EQ(npc.getPropertySyncTime(), 1.0);
    EXPECT_EQ(run("println(o.className);"), npc.getNpcClass()->getName().text() + "\n");
}

TEST_F(NpcMembers, ClassTableThenOwnDictOfTheRunningSide)
{
    // The door's class script declares a global speed and a function peek that records this.speed
    // and this.k and then writes k.
    ScriptableLevelObject& door = add(10, 10,
        "global speed = 3;\n"
        "function peek() { global seen = [this.speed, this.k]; this.k = 9; }\n");
    sgs_SetGlobalByName(engine.getScriptEngine(), "d", door.getScriptObject());
    // Members first, then the class, then the object's own dict; class entries are never written.
    EXPECT_EQ(run("println(d.speed, d.k, typeof(d.peek), d.x); d.speed = 7; d.k = 5; d[4] = \"four\"; "
                  "println(d.speed, d.k, d[4], d.missing);"),
        "3nullfunc10\n35fournull\n");
    // The same names looked up on o find nothing, since they are in neither o's class nor o's own
    // dict.
    EXPECT_EQ(run("println(o.k, o.speed);"), "nullnull\n");

    // Client-side code sees the client's stores, which the server does not keep.
    sgs_Variable table = door.getNpcClass()->getServerTable();
    // With a last argument of 1 the call reads neither the class speed nor k, and its write of k
    // is not seen by d; with 0 it reads 3 and 5 and its write sets d.k to 9.
    ASSERT_TRUE(callClassFunction(engine, table, "peek", door.getScriptObject(), {}, 1));
    EXPECT_EQ(run("println(seen, d.k);"), "[null,null]5\n");
    ASSERT_TRUE(callClassFunction(engine, table, "peek", door.getScriptObject(), {}, 0));
    EXPECT_EQ(run("println(seen, d.k);"), "[3,5]9\n");
}

TEST_F(NpcMembers, LooksAndVisibility)
{
    struct Case {
        const char* code;
        bool visible, solid, light;
        double depth;
        std::vector<uint32_t> marked;
        const char* imageName;
    };
    // Depth is 0.1 by default, 0.9 after drawOverPlayer and 0 after drawUnderPlayer. hide clears
    // both visibility and solidity and show restores both, while dontBlock clears only solidity.
    // drawaslight changes the light state without marking anything, and bad or missing arguments
    // to setImage and the draw calls change nothing.
    const Case cases[] = {
        {"o.hide();", false, false, false, 0.1, {PROP_MOVEMENT_FLAGS}, ""},
        {"o.hide(); o.show();", true, true, false, 0.1, {PROP_MOVEMENT_FLAGS}, ""},
        {"o.dontBlock();", true, false, false, 0.1, {PROP_MOVEMENT_FLAGS}, ""},
        {"o.drawOverPlayer();", true, true, false, 0.9, {PROP_DEPTH_OFFSET}, ""},
        {"o.drawUnderPlayer();", true, true, false, 0.0, {PROP_DEPTH_OFFSET}, ""},
        {"o.drawaslight();", true, true, true, 0.1, {}, ""},
        {"o.setImage(\"a.png\");", true, true, false, 0.1, {PROP_IMAGE}, "a.png"},
        {"o.setImagePart(\"b.png\", 1, 2, 3, 4);", true, true, false, 0.1, {PROP_IMAGE, PROP_IMAGE_PART},
            "b.png"},
        {"o.setImage(5); o.setImage(); o.draw(1, 2); o.drawDefault(1, 2, 3); o.setShadowSize(4);", true, true,
            false, 0.1, {}, ""},
        // Called as plain functions, the methods without arguments do nothing.
        {"var f = o.hide; f(o); f = o.drawaslight; f(o); f = o.setImage; f(o, \"c.png\");", true, true, false,
            0.1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptableLevelObject& fresh = freshNpc();
        run(c.code);
        EXPECT_EQ(fresh.isVisible(), c.visible);
        EXPECT_EQ(fresh.isSolid(), c.solid);
        EXPECT_EQ(fresh.isDrawnAsLight(), c.light);
        EXPECT_DOUBLE_EQ(fresh.getDepthOffset(), c.depth);
        EXPECT_EQ(std::as_const(fresh).getImage(), c.imageName);
        // Marks are compared as ids in the order getChangedProperties gives them, with the force
        // flag left out.
        std::vector<uint32_t> ids;
        for (const auto& [id, force] : fresh.getChangedProperties())
            ids.push_back(id);
        EXPECT_EQ(ids, c.marked);
    }
    // Runs on the NPC last bound to o, which is the last entity added.
    run("o.setImagePart(\"b.png\", 1, 2, 3, 4); o.setShadowSize(7);");
    ScriptableLevelObject& last = *static_cast<ScriptableLevelObject*>(added.back());
    ASSERT_NE(last.getImagePart(), nullptr);
    EXPECT_EQ(last.getImagePart()->width, 3u);
    EXPECT_EQ(last.getShadowSize(), 7);
    // An equal name marks nothing.
    last.sendPropertyUpdates();
    run("o.setImage(\"b.png\");");
    EXPECT_TRUE(last.getChangedProperties().empty());
}

TEST_F(NpcMembers, ShapeAndCharacter)
{
    // Mode 1 with 24 and 16 sets width and height and sends nothing.
    run("o.setShape(1, 24, 16);");
    EXPECT_EQ(npc.getWidth(), 24);
    EXPECT_EQ(npc.getHeight(), 16);
    EXPECT_TRUE(relay.sent.empty());
    // The grid finds the object by its new size.
    sgs_SetGlobalByName(engine.getScriptEngine(), "other", add(100, 20).getScriptObject());
    // The NPC at x 48 now spans 48 to 72, so a one-pixel probe at 70 finds it; with the old width
    // of 16 it would have ended at 64.
    EXPECT_EQ(run("println(other.testForObject(70, 64, 1, 1) == o);"), "true\n");

    ScriptableLevelObject& fresh = freshNpc();
    // enableCharacter makes the hidden NPC solid again, sets 32 by 32 and the idle action, and
    // marks flags, size and ani in that order.
    run("o.hide(); o.enableCharacter();");
    EXPECT_TRUE(fresh.getCharacterMode());
    EXPECT_EQ(fresh.getWidth(), 32);
    EXPECT_EQ(fresh.getHeight(), 32);
    EXPECT_TRUE(fresh.isSolid());
    EXPECT_EQ(fresh.getAction(), ACTION_IDLE);
    EXPECT_EQ(marked(fresh), (std::vector<uint32_t> {PROP_MOVEMENT_FLAGS, PROP_SIZE, PROP_ANI}));
}

TEST_F(NpcMembers, PlayerQueriesAndTables)
{
    // p at (100, 100) lies inside the 20-pixel area from (90, 90); the point (150, 150) finds no
    // one; the 5-pixel area from (190, 190) ends at 195, short of q at (200, 200).
    EXPECT_EQ(run("println(o.testForPlayer(90, 90, 20, 20) == p, o.testForPlayer(150, 150), "
                  "o.testForPlayer(190, 190, 5, 5));"),
        "truenullnull\n");
    // playerVars returns the same table for p on each call and a different one for q; for a
    // non-player it returns null.
    EXPECT_EQ(run("var t = o.playerVars(p); t.hp = 3; println(typeof(t), o.playerVars(p) == t, "
                  "o.playerVars(q) == t, o.playerVars(o), o.playerVars(lvl));"),
        "UserTabletruefalsenullnull\n");
    ASSERT_NE(npc.getPlayerTable(p), nullptr);
}

TEST_F(NpcMembers, DestroyAndSound)
{
    run("o.playSound(\"boom.wav\");");
    // One sound packet is sent to each of the level's two players.
    EXPECT_EQ(sent(SERVER_PACKET_PLAY_SOUND).size(), 2u);

    // The message type, then the network id in three bytes, low byte first.
    const std::vector<uint8_t> removed {SERVER_PACKET_ENTITY_REMOVED, uint8_t(npc.getNetworkId()),
        uint8_t(npc.getNetworkId() >> 8), uint8_t(npc.getNetworkId() >> 16)};
    run("o.destroyLocal(p);");
    ASSERT_EQ(sent(SERVER_PACKET_ENTITY_REMOVED).size(), 1u);
    EXPECT_EQ(sent(SERVER_PACKET_ENTITY_REMOVED)[0].to, &p);
    EXPECT_EQ(sent(SERVER_PACKET_ENTITY_REMOVED)[0].bytes, removed);
    EXPECT_FALSE(sent(SERVER_PACKET_ENTITY_REMOVED)[0].unreliable);
    relay.sent.clear();
    run("o.destroyLocal(); o.destroyLocal(o);");
    // The two calls send four removal packets between them, and the NPC itself is not removed.
    EXPECT_EQ(sent(SERVER_PACKET_ENTITY_REMOVED).size(), 4u);
    EXPECT_FALSE(npc.hasFlags(ENTITY_STATUS_REMOVED));

    // Called as a plain function with o as first argument, destroy leaves the NPC in place; only
    // the method call removes it.
    run("var f = o.destroy; f(o);");
    EXPECT_FALSE(npc.hasFlags(ENTITY_STATUS_REMOVED));
    run("o.destroy();");
    EXPECT_TRUE(npc.hasFlags(ENTITY_STATUS_REMOVED));
}

TEST_F(NpcMembers, PutLeapsAddsTheBurstAndTellsTheWatchers)
{
    run("o.putLeaps(2, 70000.9, -1);");
    const std::vector<SentPacket> leaps = sent(SERVER_PACKET_LEAPS);
    ASSERT_EQ(leaps.size(), 2u);
    const std::vector<uint8_t> expected {
        SERVER_PACKET_LEAPS, 5, 'f', 'i', 'e', 'l', 'd', 0x70, 0x11, 0x01, 0xFF, 0xFF, 0xFF, 2};
    // The leap packet goes out unreliably, and a burst of variant 2 that does not block is queued
    // for adding rather than added at once; the test takes it into added so TearDown removes it.
    EXPECT_EQ(leaps[0].bytes, expected);
    EXPECT_TRUE(leaps[0].unreliable);
    ASSERT_EQ(engine.getPendingAddList().size(), 1u);
    auto* burst = dynamic_cast<QuarnSpriteExplosion*>(engine.getPendingAddList().back());
    ASSERT_NE(burst, nullptr);
    added.push_back(burst);
    EXPECT_EQ(burst->getVariant(), 2u);
    EXPECT_FALSE(burst->isSolid());

    relay.sent.clear();
    // A NaN or infinite coordinate, or a missing one, sends nothing and queues no further burst.
    run("o.putLeaps(1, nan, 0); o.putLeaps(1, 0, inf); o.putLeaps(1, 2);");
    EXPECT_TRUE(relay.sent.empty());
    EXPECT_EQ(engine.getPendingAddList().size(), 1u);
}

TEST_F(NpcMembers, TriggerSendsTheArgumentsLastFirst)
{
    run("o.trigger(\"onOpen\", 1, \"text\");");
    const std::vector<SentPacket> triggers = sent(SERVER_PACKET_TRIGGER);
    ASSERT_EQ(triggers.size(), 2u); // both players of the level
    // The message type, a 0 byte, the three-byte network id, the event name after a one-byte
    // length, then the argument count 2.
    std::vector<uint8_t> expected {SERVER_PACKET_TRIGGER, 0, uint8_t(npc.getNetworkId()),
        uint8_t(npc.getNetworkId() >> 8), uint8_t(npc.getNetworkId() >> 16), 6, 'o', 'n', 'O', 'p', 'e', 'n',
        2};
    // Each argument, the text before the number, is a three-byte length, low byte first, followed
    // by its serialised bytes.
    for (const char* argument : {"\"text\"", "1"}) {
        const std::vector<uint8_t> bytes = serialised(argument);
        expected.push_back(uint8_t(bytes.size()));
        expected.push_back(uint8_t(bytes.size() >> 8));
        expected.push_back(uint8_t(bytes.size() >> 16));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(triggers[0].bytes, expected);
    EXPECT_FALSE(triggers[0].unreliable);

    relay.sent.clear();
    run("o.triggerPlayer(q, \"onOpen\");");
    ASSERT_EQ(sent(SERVER_PACKET_TRIGGER).size(), 1u);
    EXPECT_EQ(sent(SERVER_PACKET_TRIGGER)[0].to, &q);
    EXPECT_EQ(sent(SERVER_PACKET_TRIGGER)[0].bytes.back(), 0); // no arguments
}

TEST_F(NpcMembers, TriggerArgumentsThatDoNotFit)
{
    // An object without a serialiser does not serialise; a text over the u24 length does not fit: both length
    // 0.
    run("o.trigger(\"e\", o, string_repeat(\"a\", 16777216));");
    ASSERT_EQ(sent(SERVER_PACKET_TRIGGER).size(), 2u);
    // After the name come the count 2 and two three-byte lengths of zero with no bytes after them.
    const std::vector<uint8_t> expected {
        SERVER_PACKET_TRIGGER, 0, uint8_t(npc.getNetworkId()), 0, 0, 1, 'e', 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sent(SERVER_PACKET_TRIGGER)[0].bytes, expected);

    // 255 arguments are sent, 256 are not.
    relay.sent.clear();
    run("var a = [\"e\"]; for (var i = 0; i < 255; ++i) a.push(i); o.trigger.apply(o, a);"
        "a.push(0); o.trigger.apply(o, a);");
    ASSERT_EQ(sent(SERVER_PACKET_TRIGGER).size(), 2u);
    // Byte 7 is the count: it follows the type, the 0 byte, the three id bytes, the name length
    // and the one-character name.
    EXPECT_EQ(sent(SERVER_PACKET_TRIGGER)[0].bytes[7], 255);
}

TEST_F(NpcMembers, WeaponTriggersGoToTheHolder)
{
    npc.setWeaponOwner(&p);
    npc.setWeaponIndex(3);
    // With a weapon owner set, trigger and triggerPlayer both go only to the owner, and o.player
    // reports it.
    run("o.trigger(\"onFire\", 7); o.triggerPlayer(q, \"onFire\"); println(o.player == p);");
    EXPECT_EQ(output, "true\n");
    const std::vector<SentPacket> triggers = sent(SERVER_PACKET_TRIGGER);
    ASSERT_EQ(triggers.size(), 2u);
    for (const SentPacket& packet : triggers) {
        EXPECT_EQ(packet.to, &p);
        // The header carries 1 and the weapon index 3 in two bytes where a plain trigger has 0 and
        // the network id.
        const std::vector<uint8_t> head {SERVER_PACKET_TRIGGER, 1, 3, 0, 6, 'o', 'n', 'F', 'i', 'r', 'e'};
        EXPECT_EQ(std::vector<uint8_t>(packet.bytes.begin(), packet.bytes.begin() + 11), head);
    }
    npc.setWeaponOwner(nullptr);
}

TEST_F(NpcMembers, MethodsRefuseAWrongThisOrArguments)
{
    ScriptableLevelObject& other = add(150, 150);
    sgs_SetGlobalByName(engine.getScriptEngine(), "other", other.getScriptObject());
    // Each call has a wrong receiver (a player or the level), a wrong or missing argument, or too
    // few arguments; each prints null, sends nothing and leaves width, visibility and image as
    // they were.
    const char* calls[] = {
        "var f = o.trigger; println(f(p, \"e\"));",
        "var f = o.trigger; println(f(lvl, \"e\"));",
        "var f = o.destroyLocal; println(f(p));",
        "var f = o.putLeaps; println(f(p, 1, 2, 3));",
        "var f = o.enableCharacter; println(f(lvl));",
        "var f = o.setShape; println(f(p, 1, 2, 3));",
        "var f = o.playSound; println(f(p, \"x\"));",
        "var f = o.playerVars; println(f(p, p));",
        "var f = o.testForPlayer; println(f(p, 0, 0, 256, 256));",
        "var f = o.setImagePart; println(f(p, \"x\", 1, 2, 3, 4));",
        "var f = o.hide; println(f.apply(p, []));",
        "println(o.trigger());",
        "println(o.triggerPlayer(other, \"e\"));",
        "println(o.triggerPlayer(\"p\", \"e\"));",
        "println(o.triggerPlayer(p));",
        "println(o.putLeaps(\"a\", 1, 2));",
        "println(o.setShape(1, 2));",
        "println(o.setImagePart(\"x\", 1, 2));",
        "println(o.testForPlayer());",
        "println(o.playerVars());",
        "println(o.draw(1));",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(run(call), "null\n");
    }
    EXPECT_TRUE(relay.sent.empty());
    EXPECT_EQ(npc.getWidth(), 16);
    EXPECT_TRUE(npc.isVisible());
    EXPECT_EQ(std::as_const(npc).getImage(), "");
    // A player has none of these members; method members ignore writes.
    EXPECT_EQ(run("println(p.trigger, p.canCarry); o.trigger = 5; println(typeof(o.trigger));"),
        "nullnull\ncfunc\n");
    // A plain call with the right object as first argument acts.
    run("var f = o.trigger; f(other, \"e\");");
    EXPECT_EQ(sent(SERVER_PACKET_TRIGGER).size(), 2u);
}

} // namespace
