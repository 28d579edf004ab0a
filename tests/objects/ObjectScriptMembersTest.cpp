/*
 * Checks the script members shared by advanced level objects: properties and their range rules,
 * network marks, timers, hurting, tiles, area queries, object and explosion creation, lookup by
 * name, player colours and line of sight. The ObjectMembers fixture makes a ready 256-by-256 level
 * with one tile layer and binds two NPCs to the script globals o and other. Tests run script text,
 * then compare the printed output, the object's state and the properties left marked. Hero records
 * what a client would be sent, and BoxWorld puts class files on disk for the creation tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Colours.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "level/QuarnExplosion.h"
#include "level/Tilemap.h"
#include "objects/NetProperty.h"
#include "objects/ObjectScriptMembers.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/level/TestLevelHost.h"
#include "tests/objects/ScriptMembersFixture.h"
#include "tests/objects/TestNetWorld.h"

using namespace Brivell;

namespace {

// A player that records what the server would send its client.
class Hero : public StillPlayer {
public:
    using StillPlayer::StillPlayer;
    void sendPacket(const ByteBuffer& message, bool unreliable) override
    {
        // The bytes are copied out together with the unreliable flag, so later checks can compare
        // whole messages and tell the two delivery paths apart.
        sent.push_back({std::vector<uint8_t>(message.data(), message.data() + message.size()), unreliable});
    }
    // Only the class name is kept; the local creation test expects exactly one Box entry.
    void sendNpcClass(NpcClass& npcClass) override { classes.emplace_back(npcClass.getName().text()); }

    std::vector<std::pair<std::vector<uint8_t>, bool>> sent;
    std::vector<std::string> classes;
};

// An object with a name, as scripts give one.
class NamedObject : public ScriptableLevelObject {
public:
    NamedObject(Level* level, double x, double y, NpcClass* npcClass, std::string_view text)
        : ScriptableLevelObject(level, x, y, 16, 16, npcClass)
    {
        // findObjectByName matches this text with its case, as the lookup of "Chest" giving null
        // shows.
        name = HashedString(text);
    }
};

// For its lifetime, the working directory is a fresh world whose class Box is 16 by 24 pixels and
// whose class Plain has no shape.
class BoxWorld : public ClassFolder {
public:
    BoxWorld()
        : ClassFolder("object-members",
            {{"Box", "NPC001\nSHAPE 16 24\nSERVERCODE\nSERVERCODEEND\n"},
                {"Plain", "NPC001\nSERVERCODE\nSERVERCODEEND\n"}})
    {
    }
};

// A server engine with an NPC `o` at (48, 64) in a standalone level of 256 x 256 pixels, a second
// NPC `other`, and the globals nan and inf, which scripts cannot write as literals.
class ObjectMembers : public ScriptMembersFixture<> {
protected:
    // The members are declared level, npc, other, matching this list, so level is bound before
    // add() places NPCs in it; another declaration order would let add() read an unbound
    // reference.
    ObjectMembers()
        : level(host.addLevel("field"))
        , npc(add(48, 64))
        , other(add(100, 100))
    {
        // Layer 0 is made here so tile, isBlocked and canSee scripts have a layer; tiles are 16
        // pixels, as x 48 reading tileX 3 shows, so the layer spans tiles 0 to 15 on each axis.
        level.setSize(256, 256);
        level.getOrCreateLayer(0);
        level.setState(LEVEL_STATE_READY);
        engine.setGameCycles(1.0);
        setGlobal("o", npc.getScriptObject());
        setGlobal("other", other.getScriptObject());
    }

    // The code, empty by default, is the NPC's script, such as the onWasHit handlers of the hit
    // test.
    ScriptableLevelObject& add(double x, double y, const char* code = "")
    {
        return addNpc(level, x, y, code);
    }

    // A player known to scripts as p; in the level when placed there.
    Hero& addHero(double x, double y, bool inLevel)
    {
        Hero* hero = &adopt(new Hero(x, y));
        // Only a hero moved into the level is among its players; the explosion test uses one of
        // each to show who is told.
        if (inLevel)
            engine.moveEntityToLevel(*hero, level.getName(), &level, x, y, false);
        // Each call rebinds p, so scripts see the most recently added hero.
        sgs_SetGlobalByName(engine.getScriptEngine(), "p", hero->getScriptObject());
        return *hero;
    }

    Level& level;
    ScriptableLevelObject& npc;
    ScriptableLevelObject& other;
};

// Every one of the 76 names has its own hash, so each reaches its own handler.
TEST(ObjectMemberTable, HoldsEveryCommonMember)
{
    ScriptMemberTable table;
    addAdvancedLevelObjectMembers(table);
    EXPECT_EQ(table.size(), 76u);
    // A sample of names, among them the later tests' creation and image members, must each be
    // found by the hash of their text.
    for (const char* name : {"createExplosion", "createLocalObject", "findObjectByName", "headImage",
             "shieldImage", "swordImage", "client", "hurt"})
        EXPECT_NE(table.find(HashedString(name).hash()), nullptr) << name;
}

TEST_F(ObjectMembers, PropertiesReadWriteAndMark)
{
    // Each case runs on a fresh NPC at (48, 64) and names the properties it must leave marked.
    // With 16-pixel tiles, x 40 prints tileX 2.5, tileY 2.5 sets y 40, and localX 7 prints
    // localTileX 0.4375. Writes of NaN or infinity, writes to read-only members such as id or
    // levelName, and writes of the wrong type change and mark nothing; rewriting a current value,
    // as with hspeed 0 or dir 0, marks nothing.
    const MemberCase cases[] = {
        {"println(o.x, o.y, o.tileX, o.tileY);", "486434\n", {}},
        {"o.x = 40; println(o.x, o.tileX);", "402.5\n", {PROP_X}},
        {"o.tileY = 2.5; println(o.y);", "40\n", {PROP_Y}},
        {"o.localX = 7; o.localTileY = 1; println(o.x, o.y, o.localX, o.localTileX);", "71670.4375\n",
            {PROP_X, PROP_Y}},
        {"o.x = nan; o.y = inf; o.tileX = -inf; o.localY = nan; println(o.x, o.y);", "4864\n", {}},
        {"o.hspeed = 2; o.vspeed = -1; println(o.hspeed, o.vspeed);", "2-1\n", {PROP_HSPEED, PROP_VSPEED}},
        {"o.hspeed = 0; o.vspeed = nan; println(o.hspeed, o.vspeed);", "00\n", {}},
        {"o.gravity = 0.5; o.terminalVelocity = 8; o.gravity = 0.5; println(o.gravity, o.terminalVelocity);",
            "0.58\n", {PROP_GRAVITY, PROP_TERMINAL_VELOCITY}},
        {"o.gravity = inf; println(o.gravity);", "0\n", {}},
        {"o.dir = 0; println(o.dir);", "0\n", {}},
        {"o.dir = 3; println(o.dir);", "3\n", {PROP_DIR}},
        {"o.id = 99; o.drawDepth = 1; o.isHurt = true; o.levelName = \"x\"; println(o.levelName);", "field\n",
            {}},
        {"println(o.singleLevel, o.isOnMap, o.isHurt, o.areaplayerCount);", "truefalsefalse0\n", {}},
        {"o.chat = \"hi\"; println(o.chat);", "hi\n", {PROP_CHAT}},
        {"o.chat = 5; o.chat = null; println(o.chat);", "\n", {}},
        {"o.rupees = 12; o.bombs = 3.7; println(o.rupees, o.bombs, o.arrows);", "1230\n",
            {PROP_RUPEES, PROP_BOMBS}},
        {"o.hearts = 10; println(o.hearts);", "0\n", {PROP_HEARTS}},
        {"o.fullHearts = 3; o.hearts = 10; println(o.hearts); o.hearts = 1.5; println(o.hearts);", "3\n1.5\n",
            {PROP_FULL_HEARTS, PROP_HEARTS}},
        {"o.fullHearts = 3; o.hearts = nan; o.hearts = inf; println(o.hearts);", "0\n", {PROP_FULL_HEARTS}},
        {"o.swordPower = 2; o.shieldPower = 1; o.glovePower = 3; println(o.swordPower, o.shieldPower, "
         "o.glovePower);",
            "213\n", {PROP_SWORD_POWER, PROP_SHIELD_POWER, PROP_GLOVE_POWER}},
        {"o.movementFlags = 6; println(o.movementFlags);", "6\n", {PROP_MOVEMENT_FLAGS}},
        {"o.solid = true; println(o.solid); o.solid = 0; println(o.solid);", "true\nfalse\n",
            {PROP_MOVEMENT_FLAGS}},
        {"o.head = \"head3.png\"; o.sword = 1; println(o.head, o.sword);", "head3.png\n", {PROP_HEAD}},
        {"println(typeof(o.client), typeof(o.saveVars));", "UserTableUserTable\n", {}},
        // The pictures of HEAD, SHIELD and SWORD: one opaque value per image, null while unset.
        {"println(o.headImage, o.shieldImage, o.swordImage);", "nullnullnull\n", {}},
        {"o.head = \"h.png\"; println(typeof(o.headImage), o.headImage == o.headImage, o.swordImage);",
            "Imagetruenull\n", {PROP_HEAD}},
        {"o.shield = \"s.png\"; o.sword = \"w.png\"; println(typeof(o.shieldImage), typeof(o.swordImage), "
         "o.shieldImage == o.swordImage);",
            "ImageImagefalse\n", {PROP_SHIELD, PROP_SWORD}},
        {"o.headImage = 5; o.shieldImage = \"x\"; o.swordImage = null; println(o.headImage);", "null\n", {}},
    };
    // Further rules from the cases: bombs 3.7 is kept as 3, and hearts are held to fullHearts, so
    // 10 reads 0 before fullHearts is 3 and 3 after. Image members stay null until their picture
    // property is set and ignore writes. The factory makes a new NPC and rebinds o for every case,
    // so no case's values or marks reach the next.
    expectCases(cases, [this]() -> const AdvancedLevelObject& {
        ScriptableLevelObject& fresh = add(48, 64);
        setGlobal("o", fresh.getScriptObject());
        return fresh;
    });
}

TEST_F(ObjectMembers, LocalFormsWithoutLevelEqualTheWorldForms)
{
    // With a null level, local coordinates equal the world ones and both level flags read false.
    engine.moveEntityToLevel(npc, HashedString("nowhere"), nullptr, 20, 30, false);
    EXPECT_EQ(run("println(o.localX == o.x, o.localTileY == o.tileY, o.singleLevel, o.isOnMap);"),
        "truetruefalsefalse\n");
}

TEST_F(ObjectMembers, TimersAreNamedAndClamped)
{
    // Seconds become milliseconds held between 0 and 2147483647: 3000000 s would be 3e9 ms and is
    // held at the top, while negative durations and NaN give 0. A name becomes "$s" plus that
    // name; no name or an empty one uses "_servertimeout".
    const TimerCase cases[] = {
        {"o.setTimer(1.5);", "_servertimeout", 1500},
        {"o.setTimer(0.25, \"blink\");", "$sblink", 250},
        {"o.setTimer(0.25, \"\");", "_servertimeout", 250},
        {"o.setTimer(3000000, \"long\");", "$slong", 2147483647},
        {"o.setTimer(-3, \"past\");", "$spast", 0},
        {"o.setTimer(nan, \"nan\");", "$snan", 0},
        {"o.setTimer(inf, \"inf\");", "$sinf", 2147483647},
        {"o.setTimer(-inf, \"ninf\");", "$sninf", 0},
    };
    expectTimers(cases, npc);
    // removeTimer uses the same naming, so "blink" removes "$sblink" and no argument removes
    // "_servertimeout", leaving "$slong".
    run("o.removeTimer(\"blink\"); o.removeTimer();");
    EXPECT_FALSE(npc.hasTimer(HashedString("$sblink")));
    EXPECT_FALSE(npc.hasTimer(HashedString("_servertimeout")));
    EXPECT_TRUE(npc.hasTimer(HashedString("$slong")));
}

TEST_F(ObjectMembers, HurtScalesItsDirectionToUnitLength)
{
    // The direction (3, 4) has length 5, so the knockback stored is (3/5, 4/5) = (0.6, 0.8).
    run("o.hurt(3, 4, 1);");
    EXPECT_GT(npc.getHurtTimer(), 0.0);
    EXPECT_DOUBLE_EQ(npc.getKnockbackX(), 0.6);
    EXPECT_DOUBLE_EQ(npc.getKnockbackY(), 0.8);

    // No direction: a knockback along (0, 0), never NaN.
    run("other.hurt(0, 0);");
    EXPECT_GT(other.getHurtTimer(), 0.0);
    EXPECT_EQ(other.getKnockbackX(), 0.0);
    EXPECT_EQ(other.getKnockbackY(), 0.0);
}

TEST_F(ObjectMembers, MethodsRefuseAWrongThisOrArguments)
{
    // Each call must print null and change nothing: `this` is a number, a plain table or null, the
    // duration is not a number, or arguments are missing.
    const char* calls[] = {
        "var f = o.setTimer; println(f(5, 1));",
        "var f = o.setTimer; println(f({}, 1));",
        "var f = o.setTimer; println(f(null, 1));",
        "println(o.setTimer(\"soon\"));",
        "println(o.setTimer());",
        "println(o.hurt(1));",
        "println(o.warp(1, 2));",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(run(call), "null\n");
    }
    EXPECT_TRUE(npc.getTimers().empty());
    EXPECT_EQ(npc.getHurtTimer(), 0.0);
    // A plain call takes its first argument as `this`.
    run("var f = o.setTimer; f(other, 2, \"plain\");");
    EXPECT_EQ(other.getTimer(HashedString("$splain")), 2000);
    // Method members ignore writes.
    EXPECT_EQ(run("o.hurt = 5; println(typeof(o.hurt));"), "cfunc\n");
}

TEST_F(ObjectMembers, SetAniMarksOnlyAChange)
{
    run("o.setAni(\"walk\", \"2\");");
    EXPECT_EQ(marked(npc), std::vector<uint32_t> {PROP_ANI});
    // Sending the updates clears the marks, so the next check sees only what the repeated setAni
    // and setAniAttribs mark, which is nothing.
    npc.sendPropertyUpdates();
    run("o.setAni(\"walk\", \"2\"); o.setAniAttribs(\"x\");");
    EXPECT_TRUE(marked(npc).empty());
}

TEST_F(ObjectMembers, TilesOfTheLevelUnderTheObject)
{
    struct Case {
        const char* code;
        const char* printed;
    };
    // Without a layer argument the calls use layer 0; an untouched tile reads 1048575, which is
    // why getTile(2, 1) prints it.
    const Case cases[] = {
        {"o.setTile(1, 2, 77); println(o.getTile(1, 2), o.getTile(2, 1));", "771048575\n"},
        {"o.setTile(15, 15, 5, 0); println(o.getTile(15, 15, 0));", "5\n"},
        // Outside the layer: 0, and nothing stored.
        {"o.setTile(16, 0, 9); o.setTile(-1, 0, 9); println(o.getTile(16, 0), o.getTile(-1, 0), "
         "o.getTile(0, 99999999999));",
            "000\n"},
        // A layer the level lacks: null.
        {"o.setTile(0, 0, 9, 5); println(o.getTile(0, 0, 5), o.getTile(0, 0, -1));", "nullnull\n"},
        {"println(o.getTile(\"a\", 0));", "null\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.printed);
    }
    // Only the in-range write at (1, 2) reaches the layer; the out-of-range and missing-layer
    // writes leave tile (0, 0) unset.
    EXPECT_EQ(level.getLayer(0)->getTile(1, 2), 77u);
    EXPECT_EQ(level.getLayer(0)->getTile(0, 0), 1048575u); // still empty
}

TEST_F(ObjectMembers, AreaQueriesFindOtherEntities)
{
    // A blocking tile (type 1) at tile (2, 4), just left of the object at (48, 64).
    level.getLayer(0)->setTile(2, 4, 1u << 20);
    struct Case {
        const char* code;
        const char* printed;
    };
    // Tile (2, 4) covers pixels 32 to 47 across and 64 to 79 down, so isBlocked(32, 64) falls
    // inside it and (160, 160) is open. isBlocked2 shifts the object by its arguments: one pixel
    // left reaches the blocking tile, while the other shifts tried do not. sameArea gives null for
    // 5 and for level.
    const Case cases[] = {
        {"var a = o.testForObjects(90, 90, 20, 20); println(a.size, a[0] == other);", "1true\n"},
        {"println(o.testForNPCs(0, 0, 256, 256)[0] == other, o.testForObject(0, 0, 256, 256) == other);",
            "truetrue\n"},
        {"println(o.testForObjects(200, 200).size, o.testForObject(200, 200), o.testForNPC(40, 60));",
            "0nullnull\n"},
        {"println(o.testForPlayers(0, 0, 256, 256).size, o.isOnPlayer(0, 0, 256, 256));", "0false\n"},
        {"println(o.isBlocked(32, 64), o.isBlocked(32, 64, 1, 1), o.isBlocked(160, 160));",
            "truetruefalse\n"},
        {"println(o.isBlocked2(-1, 0), o.isBlocked2(0, -1), o.isBlocked2(0.5, 0), o.isBlocked2(0, 0));",
            "truefalsefalsefalse\n"},
        {"println(o.isBlocked2(3, -1), o.isBlocked2(0, 0.5));", "falsefalse\n"},
        {"println(o.sameArea(other), o.sameArea(5), o.sameArea(level));", "truenullnull\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.printed);
    }
    // Once other has no level, sameArea is false and other's own area queries give null.
    engine.moveEntityToLevel(other, HashedString("nowhere"), nullptr, 0, 0, false);
    EXPECT_EQ(run("println(o.sameArea(other), other.testForObjects(0, 0), other.isBlocked(0, 0));"),
        "falsenullnull\n");
}

TEST_F(ObjectMembers, HitObjectsHitsEveryOtherEntityInTheArea)
{
    (void)sgs_ExecString(engine.getScriptEngine(), "global log = [];");
    add(56, 70, "function onWasHit(power, x, y) { log.push(power, x, y); }");
    // This NPC at (200, 200) lies outside both hit areas, so "far" must never appear in the log.
    add(200, 200, "function onWasHit() { log.push(\"far\"); }");
    // The victim at (56, 70) overlaps the hitter at (48, 64) in (56, 70, 8, 10), centre (60, 75).
    run("o.hitObjects(3, 40, 60, 40, 40); o.hitObjects(1, 150, 150, 1, 1); println(log);");
    EXPECT_EQ(output, "[3,60,75]\n");
    // Too few arguments make hitObjects return null.
    EXPECT_EQ(run("println(o.hitObjects(3, 40));"), "null\n");
}

TEST_F(ObjectMembers, CreateObjectGivesTheNewObjectOrNull)
{
    const BoxWorld world;
    EXPECT_EQ(run("var n = o.createObject(10, 20, \"Box\", 1, \"two\"); println(typeof(n), n.x, n.y);"),
        "Npc1020\n");
    // The new object waits on the engine's pending add list, so the test takes it from the back of
    // that list and keeps it in `added`.
    ASSERT_FALSE(engine.getPendingAddList().empty());
    auto* made = dynamic_cast<ScriptableLevelObject*>(engine.getPendingAddList().back());
    ASSERT_NE(made, nullptr);
    added.push_back(made);
    // The two values after the class name become its creation arguments, and the object joins the
    // caller's level.
    EXPECT_EQ(made->getCreationArgCount(), 2u);
    EXPECT_EQ(made->getWidth(), 16);
    EXPECT_EQ(made->getHeight(), 24);
    EXPECT_EQ(made->getLevel(), &level);
    // A class without a shape gives its size as unknown (-1), as its clients are told.
    EXPECT_EQ(run("println(o.createObject(10, 20, \"Plain\").width);"), "-1\n");
    added.push_back(engine.getPendingAddList().back());
    // An unknown class name and a name holding a path both give null.
    EXPECT_EQ(
        run("println(o.createObject(10, 20, \"Missing\"), o.createObject(10, 20, \"../world/npcs/Box\"));"),
        "nullnull\n");
}

// Only the player named is told, with the class first and the values after the class name in
// call order; the server makes no entity.
TEST_F(ObjectMembers, CreateLocalObjectTellsThatPlayerOnly)
{
    const BoxWorld world;
    Hero& hero = addHero(120, 120, true);
    // The pending count and the cleared records make the checks count only what this one call
    // produces.
    const size_t pending = engine.getPendingAddList().size();
    hero.sent.clear();
    hero.classes.clear();
    EXPECT_EQ(run("println(o.createLocalObject(p, 40.9, 50, \"Box\", 4, \"ab\"));"), "null\n");
    EXPECT_EQ(hero.classes, std::vector<std::string> {"Box"});
    ASSERT_EQ(hero.sent.size(), 1u);
    const std::vector<uint8_t>& created = hero.sent[0].first;
    const std::vector<uint8_t> head
        = {16, 2, 0, 0, 0, 5, 'f', 'i', 'e', 'l', 'd', 40, 0, 0, 50, 0, 0, 16, 0, 24, 0, 3, 'B', 'o', 'x', 2};
    ASSERT_GE(created.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(created.begin(), created.begin() + long(head.size())), head);
    // The message goes by the reliable path, unlike the explosion broadcast.
    EXPECT_FALSE(hero.sent[0].second);
    EXPECT_EQ(engine.getPendingAddList().size(), pending);

    // Each refused call must leave the hero at the single earlier message: the target is no
    // player, the class is unknown, the class name is missing, or `this` is a number.
    const char* refused[] = {
        "o.createLocalObject(other, 1, 2, \"Box\");", // an NPC is no player
        "o.createLocalObject(p, 1, 2, \"Missing\");",
        "o.createLocalObject(p, 1, 2);",
        "var f = o.createLocalObject; f(5, p, 1, 2, \"Box\");",
    };
    for (const char* call : refused) {
        SCOPED_TRACE(call);
        run(call);
        EXPECT_EQ(hero.sent.size(), 1u);
    }
    engine.moveEntityToLevel(npc, HashedString("nowhere"), nullptr, 20, 30, false);
    // An object without a level tells nobody.
    run("o.createLocalObject(p, 1, 2, \"Box\");");
    EXPECT_EQ(hero.sent.size(), 1u);
}

// The blast's centre piece covers (x, y); the players of the watched levels learn of it with the
// clamped power, x and y truncated, by the unreliable path.
TEST_F(ObjectMembers, CreateExplosionPlacesTheBlastAndTellsTheWatchers)
{
    Hero& hero = addHero(120, 120, true);
    Hero& elsewhere = addHero(120, 120, false);
    struct Case {
        const char* call;
        double x, y;
        uint32_t power, pieces;
        std::vector<uint8_t> sent;
    };
    // The blast sits 32 pixels per unit of clamped power up and left of (x, y): power 2 at (100,
    // 100) gives (36, 36), and 1000 is clamped to 255, so x becomes 300.7 - 8160. A negative power
    // clamps to 0 and leaves the point as given; with no fourth argument the piece mask is 31.
    const Case cases[] = {
        {"o.createExplosion(2, 100, 100);", 36, 36, 2, 31,
            {30, 5, 'f', 'i', 'e', 'l', 'd', 2, 100, 0, 0, 100, 0, 0, 31}},
        {"o.createExplosion(1000, 300.7, -5, 3);", 300.7 - 32 * 255, -5 - 32 * 255, 255, 3,
            {30, 5, 'f', 'i', 'e', 'l', 'd', 255, 44, 1, 0, 0xFB, 0xFF, 0xFF, 3}},
        {"o.createExplosion(-4, 10, 10, 0);", 10, 10, 0, 0,
            {30, 5, 'f', 'i', 'e', 'l', 'd', 0, 10, 0, 0, 10, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        hero.sent.clear();
        run(c.call);
        auto* blast = dynamic_cast<QuarnExplosion*>(engine.getPendingAddList().back());
        ASSERT_NE(blast, nullptr);
        added.push_back(blast);
        EXPECT_DOUBLE_EQ(blast->getX(), c.x);
        EXPECT_DOUBLE_EQ(blast->getY(), c.y);
        EXPECT_EQ(blast->getPower(), c.power);
        EXPECT_EQ(blast->getPieceMask(), c.pieces);
        EXPECT_EQ(blast->getLevel(), &level);
        ASSERT_EQ(hero.sent.size(), 1u);
        EXPECT_EQ(hero.sent[0].first, c.sent);
        EXPECT_TRUE(hero.sent[0].second);
    }
    // The hero outside the level gets no message opening with the byte that starts every explosion
    // message above.
    EXPECT_TRUE(std::none_of(elsewhere.sent.begin(), elsewhere.sent.end(),
        [](const auto& message) { return message.first.at(0) == 30; }));

    hero.sent.clear();
    const size_t pending = engine.getPendingAddList().size();
    // A power that is not a number, too few arguments, a plain call with level as `this`, and an
    // object with no level all queue nothing and send nothing.
    EXPECT_EQ(run("println(o.createExplosion(\"big\", 1, 2), o.createExplosion(2, 1));"), "nullnull\n");
    run("var f = o.createExplosion; f(level, 2, 1, 2);");
    engine.moveEntityToLevel(npc, HashedString("nowhere"), nullptr, 20, 30, false);
    run("o.createExplosion(2, 1, 2);");
    EXPECT_EQ(engine.getPendingAddList().size(), pending);
    EXPECT_TRUE(hero.sent.empty());
}

// The first object of that name in the levels the object watches, itself included.
TEST_F(ObjectMembers, FindObjectByNameLooksInTheWatchedLevels)
{
    // The chest uses the class for empty code, is added through addEntity and is then bound to the
    // script global chest.
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString(""));
    auto* chest = new NamedObject(&level, 10, 10, &npcClass, "chest");
    ASSERT_TRUE(engine.addEntity(chest, false));
    added.push_back(chest);
    sgs_SetGlobalByName(engine.getScriptEngine(), "chest", chest->getScriptObject());
    // Lookup matches the whole name with its case, needs a string, and searches from `this`: a
    // plain call with other as `this` finds the chest in the same level, while level as `this`
    // gives null.
    const MemberCase cases[] = {
        {"println(o.findObjectByName(\"chest\") == chest, chest.findObjectByName(\"chest\") == chest);",
            "truetrue\n", {}},
        {"println(o.findObjectByName(\"Chest\"), o.findObjectByName(\"nobody\"));", "nullnull\n", {}},
        {"println(o.findObjectByName(), o.findObjectByName({}));", "nullnull\n", {}},
        {"var f = o.findObjectByName; println(f(level, \"chest\"), f(other, \"chest\") == chest);",
            "nulltrue\n", {}},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.printed);
    }
    engine.moveEntityToLevel(npc, HashedString("nowhere"), nullptr, 20, 30, false);
    // After o moves to no level, the chest is no longer found from it.
    EXPECT_EQ(run("println(o.findObjectByName(\"chest\"));"), "null\n");
}

TEST_F(ObjectMembers, ColourSettersPackTheComponentsOrLookUpTheName)
{
    Hero* hero = &addHero(100, 100, false);
    uint32_t red = 0;
    ASSERT_TRUE(lookupColourName(HashedString("red"), red));
    struct Case {
        const char* call;
        uint32_t part;
        uint32_t colour;
    };
    // Components pack red, green, blue and alpha from the high byte down, with alpha 255 when left
    // out: (255, 0, 0) gives 0xFF0000FF. Shirt and coat write the same part 2, a red of 256 ends
    // up as 0 in its byte, and an unknown colour name leaves the shoes at the colour set just
    // before.
    const Case cases[] = {
        {"p.setShirtColour(255, 0, 0);", 2, 0xFF0000FF},
        {"p.setCoatColor(1, 2, 3, 4);", 2, 0x01020304},
        {"p.setSleeveColor(256, 0, 0);", 1, 0x000000FF},
        {"p.setSkinColour(\"red\");", 3, red},
        {"p.setBeltColor(0, 0, 255);", 4, 0x0000FFFF},
        {"p.setShoesColour(9, 9, 9, 9); p.setShoesColour(\"nosuchcolour\");", 5, 0x09090909},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        run(c.call);
        EXPECT_EQ(hero->getColor(c.part), c.colour);
    }
    // NPCs keep no colours; the call does nothing.
    EXPECT_EQ(run("println(o.setShirtColour(1, 2, 3));"), "null\n");
}

TEST_F(ObjectMembers, CanSeeSamplesFromTheObjectAlongTheDirection)
{
    // A wall of blocking tiles (type 1) in column 8, right of the object at (48, 64).
    for (uint32_t row = 0; row < 16; ++row)
        level.getLayer(0)->setTile(8, row, 1u << 20);
    struct Case {
        const char* call;
        const char* printed;
    };
    // The wall starts at pixel 128, so a sample 80 pixels right puts a box edge at 48 + 80 = 128
    // and meets it, while 60 pixels stop at 108 and looking left never meets it. Infinite and NaN
    // lengths find nothing blocking, and too few arguments give null.
    const Case cases[] = {
        {"o.canSee(0, 0, 100, 0)", "false"},
        {"o.canSee(0, 0, 80, 0)", "false"}, // the box at 128 is the one at t = 80
        {"o.canSee(0, 0, 60, 0)", "true"},
        {"o.canSee(0, 0, -100, 0)", "true"},
        {"o.canSee(500, 500, 600, 500)", "false"}, // only direction and length come from the points
        {"o.canSee(5, 5, 5, 5)", "true"}, // equal points: the box at the start only
        {"o.canSee(0, 0, inf, 0)", "true"},
        {"o.canSee(0, 0, nan, 0)", "true"},
        {"o.canSee(0, 0, 1)", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(run(std::string("println(") + c.call + ");"), std::string(c.printed) + "\n");
    }
    npc.setX(124);
    // At x 124 the box sampled at the start already meets the wall, so even equal points give
    // false.
    EXPECT_EQ(run("println(o.canSee(1, 1, 1, 1));"), "false\n");
}

TEST_F(ObjectMembers, HurtPlayerPushesThePlayerAway)
{
    Hero* hero = &addHero(100, 100, false);
    // Without a player target or without a power, the call gives null and hurts no one.
    EXPECT_EQ(run("println(o.hurtPlayer(other, 1), o.hurtPlayer(p));"), "nullnull\n");
    EXPECT_EQ(other.getHurtTimer(), 0.0);
    EXPECT_EQ(hero->getHurtTimer(), 0.0);
    // The object at (48, 64) lies wholly left of and above the player.
    run("o.hurtPlayer(p, 2);");
    EXPECT_GT(hero->getHurtTimer(), 0.0);
    // Each axis gets a full unit away from the object, so the knockback is (1, 1), not a direction
    // scaled to unit length as hurt gives.
    EXPECT_EQ(hero->getKnockbackX(), 1.0);
    EXPECT_EQ(hero->getKnockbackY(), 1.0);
}

} // namespace
