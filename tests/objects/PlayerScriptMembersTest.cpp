/*
 * Exercises the script members of a server-side player: each test runs script text with run(),
 * compares what println printed, then inspects the C++ player it acted on. Hero stands in for the
 * server's player and records what the members reach: forced properties, hits, and account loads
 * and saves. SignEngine records the signs it is asked to show. PlayerMembers builds one level, two
 * players and an NPC and hands them to scripts as globals, so scripts and assertions see the same
 * objects. Tests that need untouched state make a fresh player with addPlayer and rebind `p` to it
 * before running.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/NpcClass.h"
#include "level/Level.h"
#include "level/Sign.h"
#include "level/Tilemap.h"
#include "objects/NetProperty.h"
#include "objects/PlayerClientServer.h"
#include "objects/ScriptableLevelObject.h"
#include "objects/TimerNames.h"
#include "tests/objects/ScriptMembersFixture.h"
#include "tests/objects/TestNetWorld.h"

using namespace Brivell;

namespace {

// A player that records what the server's player would pass on: forced properties, hits, signs
// shown and account loads and saves.
class Hero : public PlayerClientServer {
public:
    Hero()
        : PlayerClientServer(nullptr, 0, 0)
    {
    }
    // Returning false means updateEntities never moves this player, so its position and action
    // change only through the script members under test.
    bool update(double) override { return false; }
    // Records each forced property id in call order; the write tests compare this list with the
    // ids a member write should force.
    void forceProperty(uint32_t id) override { forced.push_back(id); }
    // Only the attacker and damage are kept, and true reports the hit as taken;
    // SlayHitsAndActionsOfThePlayer checks that only the other player ends up here.
    bool onWasHit(const Rectangle&, AbstractLevelEntity* attacker, double damage) override
    {
        hits.emplace_back(attacker, damage);
        return true;
    }
    // Counts calls instead of reading any account file, so a test can see how often the script's
    // loadFromFile reached the player.
    bool loadFromFile() override
    {
        ++loads;
        return true;
    }
    bool saveToFile() override
    {
        ++saves;
        return true;
    }
    // Test-only setters for the fields that the read-only members report.
    void setUnderTile(uint32_t value) { underTile = value; }
    void setJumpTimer(double value) { jumpTimer = value; }

    // Filled by forceProperty, hits by onWasHit, loads and saves by the two file methods.
    std::vector<uint32_t> forced;
    std::vector<std::pair<AbstractLevelEntity*, double>> hits;
    int loads = 0;
    int saves = 0;
};

// The engine shows signs by recording them, as the server's would send them.
class SignEngine : public ServerTestEngine {
public:
    // Setting the reading flag as the sign is shown is what makes p.reading print true after a
    // successful testForSigns.
    void displaySign(Player& player, int32_t signIndex, const std::string& text) override
    {
        player.setPlayerFlags(PLAYER_FLAG_READING);
        signs.emplace_back(signIndex, text);
    }
    std::vector<std::pair<int32_t, std::string>> signs;
};

// A server engine with the player `p` at (48, 64) and the NPC `o` in a ready standalone level of
// 256 x 256 pixels, a second player `q`, a level `lvl` as a wrong `this`, the globals nan and inf,
// and a world folder with the weapon class Rod as the working directory.
class PlayerMembers : public ScriptMembersFixture<SignEngine> {
protected:
    // world is the first member, so the class folder is already the working directory when the
    // level, players and NPC are made.
    PlayerMembers()
        : world("player-members",
            {{"Rod",
                "NPC001\nSHAPE 16 24\nSERVERCODE\nfunction onWeaponFired(p) { println(\"fired by \", "
                "p.username); }\nSERVERCODEEND\n"}})
        , level(*engine.createLevel(HashedString("field")))
        , player(addPlayer(48, 64))
        , otherPlayer(addPlayer(100, 100))
        , npc(&addNpc(level, 150, 150))
    {
        // Tiles here are 16 pixels, so this level is 16 x 16 tiles and a player at (48, 64) stands
        // on tile (3, 4).
        level.setSize(256, 256);
        level.getOrCreateLayer(0);
        level.setState(LEVEL_STATE_READY);
        engine.setGameCycles(1.0);
        setGlobal("p", player.getScriptObject());
        setGlobal("q", otherPlayer.getScriptObject());
        setGlobal("o", npc->getScriptObject());
        // A level other than the players', used as a wrong `this` and to show that p.level == lvl
        // is false while both are Levels.
        setGlobal("lvl", engine.createLevel(HashedString("elsewhere"))->getScriptObject());
        // Script errors go to `errors` instead of the default output, so
        // OtherKeysLiveInThePlayersDict can require that its accesses raise none.
        sgs_SetErrOutputFunc(engine.getScriptEngine(), collectOutput, &errors);
    }

    // The player is put in the fixture's level before adopt adds it to the engine, and adopt
    // schedules its removal at TearDown, so players made inside a loop still go before the level
    // does.
    Hero& addPlayer(double x, double y)
    {
        auto* hero = new Hero();
        hero->setLevel(&level);
        (void)hero->setX(x);
        (void)hero->setY(y);
        return adopt(hero);
    }

    ClassFolder world;
    Level& level;
    Hero& player;
    Hero& otherPlayer;
    ScriptableLevelObject* npc = nullptr;
    std::string errors;
};

// Fresh players start at (48, 64), giving tileX 3 and tileY 4, with local coordinates equal to
// world ones, so the first case prints 48 64 3 4 48 4 run together. Writing the current value, nan
// or inf forces nothing, and dir 2 and action 0 are already a new player's values.
TEST_F(PlayerMembers, WritesForceThePropertyAndRaiseTheCounter)
{
    struct Case {
        const char* code;
        const char* printed;
        std::vector<uint32_t> forced; // each also marked with force, then the counter unforced
    };
    // Worked: p.x = 40 gives tileX 40 / 16 = 2.5; p.tileY = 2.5 gives y 2.5 * 16 = 40; p.localX =
    // 7 with p.localTileY = 1 gives (7, 16).
    const Case cases[] = {
        {"println(p.x, p.y, p.tileX, p.tileY, p.localX, p.localTileY);", "486434484\n", {}},
        {"p.x = 40; println(p.x, p.tileX);", "402.5\n", {PROP_X}},
        {"p.x = 48; p.y = 64; p.tileX = 3; p.localTileY = 4;", "", {}},
        {"p.tileY = 2.5; println(p.y);", "40\n", {PROP_Y}},
        {"p.localX = 7; p.localTileY = 1; println(p.x, p.y);", "716\n", {PROP_X, PROP_Y}},
        {"p.x = nan; p.y = inf; p.tileX = -inf; p.localY = nan; println(p.x, p.y);", "4864\n", {}},
        {"p.hspeed = 2; p.vspeed = -1; println(p.hspeed, p.vspeed);", "2-1\n", {PROP_HSPEED, PROP_VSPEED}},
        {"p.hspeed = 0; p.vspeed = nan; p.vspeed = inf;", "", {}},
        {"p.dir = 2;", "", {}},
        {"p.dir = 1; println(p.dir);", "1\n", {PROP_DIR}},
        {"p.action = 0; println(p.action);", "0\n", {}},
        {"p.action = 2; println(p.action);", "2\n", {PROP_ACTION}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A new player per case keeps forced ids, marks and the force counter of earlier cases out
        // of the comparison.
        Hero& fresh = addPlayer(48, 64);
        sgs_SetGlobalByName(engine.getScriptEngine(), "p", fresh.getScriptObject());
        EXPECT_EQ(run(c.code), c.printed);
        EXPECT_EQ(fresh.forced, c.forced);
        std::vector<std::pair<uint32_t, bool>> expected;
        for (uint32_t id : c.forced)
            expected.emplace_back(id, true);
        // The counter is marked once, unforced, right after the first forced property: for
        // {PROP_X, PROP_Y} the expected list is (X, true), (FORCE_COUNTER, false), (Y, true).
        if (!c.forced.empty())
            expected.insert(expected.begin() + 1, {PROP_FORCE_COUNTER, false});
        EXPECT_EQ(markedWithForce(fresh), expected);
        // Two forced properties in one script still raise the counter only to 1.
        EXPECT_EQ(fresh.getForceCounter(), c.forced.empty() ? 0 : 1);
    }
}

// A new player reads width and height 32, visible true and reading false; writes to these, to the
// animation state and to anis leave them as they were, while selectedWeaponIndex is the one member
// here that takes a write.
TEST_F(PlayerMembers, ReadOnlyPropertiesIgnoreWrites)
{
    player.setUsername(HashedString("Alice"));
    // underTile prints back in decimal, so 0x200005 shows up as 2097157 in the cases.
    player.setUnderTile(0x200005);
    player.setJumpTimer(3);
    struct Case {
        const char* code;
        const char* printed;
    };
    const Case cases[] = {
        {"println(p.width, p.height, p.visible, p.reading, p.weaponCount, p.username);",
            "3232truefalse0Alice\n"},
        {"p.width = 5; p.height = 5; p.visible = false; p.reading = true; p.weaponCount = 3; p.username = "
         "\"x\"; println(p.width, p.height, p.visible, p.reading, p.weaponCount, p.username);",
            "3232truefalse0Alice\n"},
        {"println(p.isJumping, p.isLifting, p.isCarrying, p.aniFrame, p.underTile);",
            "truefalsefalse02097157\n"},
        {"p.isJumping = false; p.aniFrame = 4; p.underTile = 1; println(p.isJumping, p.aniFrame, "
         "p.underTile);",
            "true02097157\n"},
        {"p.anis = [1]; p.anis = 5; println(p.anis);", "null\n"},
        {"println(p.level == lvl, typeof(p.level), p.level == q.level);", "falseLeveltrue\n"},
        {"p._U = 5; p.level = null; println(typeof(p._U), typeof(p.level));", "dictLevel\n"},
        {"p.selectedWeaponIndex = 3; println(p.selectedWeaponIndex);", "3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.printed);
    }
    // None of the ignored writes may mark or force a property on the fixture's player.
    EXPECT_TRUE(markedWithForce(player).empty());
    EXPECT_TRUE(player.forced.empty());
    // Set from C++ so that only the read path of p.reading is under test.
    player.setPlayerFlags(PLAYER_FLAG_READING);
    EXPECT_EQ(run("println(p.reading);"), "true\n");
    // After a move to a level name that has no level, p.level reads null while p.localX still
    // equals p.x.
    engine.moveEntityToLevel(player, HashedString("nowhere"), nullptr, 48, 64, false);
    EXPECT_EQ(run("println(p.level, p.localX == p.x);"), "nulltrue\n");
}

// Names that are no member, and keys that are no string, live in the player's own dict.
TEST_F(PlayerMembers, OtherKeysLiveInThePlayersDict)
{
    // Member names are matched first; any other name, or a key that is no string, goes into p._U,
    // which is per player, so q does not see p's score.
    const PrintCase cases[] = {
        {"p.score = 5; println(p._U.score, p.score);", "55\n"},
        {"println(p.missing, q.score);", "nullnull\n"},
        {"p._U.kept = \"yes\"; println(p.kept);", "yes\n"},
        {"p[7] = \"seven\"; println(p[7]);", "seven\n"},
        {"p.score = null; println(p.score);", "null\n"},
    };
    expectPrinted(cases);
    // None of these reads and writes may raise a script error.
    EXPECT_EQ(errors, "");
}

// Every method with a `this` that is not a player, and with arguments it cannot read, does nothing
// and yields null.
TEST_F(PlayerMembers, MethodsRefuseAWrongThisOrArguments)
{
    struct Call {
        const char* name;
        const char* arguments;
    };
    const Call calls[] = {
        {"addWeapon", "\"Rod\""},
        {"hasWeapon", "\"Rod\""},
        {"getWeapon", "0"},
        {"fireSelectedWeapon", ""},
        {"grab", ""},
        {"slay", ""},
        {"pull", ""},
        {"stand", ""},
        {"jump", ""},
        {"frozen", ""},
        {"throwCarry", ""},
        {"freeze", "1"},
        {"hitPlayers", "1, 90, 90, 40, 40"},
        {"testForSlay", "0, 0, 300, 300"},
        {"setFlag", "\"f\""},
        {"unsetFlag", "\"f\""},
        {"flagSet", "\"f\""},
        {"setRespawn", "1"},
        {"loadFromFile", ""},
        {"saveToFile", ""},
        {"dropItem", "\"it\""},
        {"pushNearObject", ""},
        {"testForSigns", "48, 64"},
    };
    // Five kinds of wrong `this`: an NPC, a level, a number, null and a plain dict.
    for (const char* wrong : {"o", "lvl", "5", "null", "{}"})
        for (const Call& call : calls) {
            // A plain call takes its first argument as `this`.
            const std::string code = std::string("var f = p.") + call.name + "; println(f(" + wrong
                + (*call.arguments ? ", " : "") + call.arguments + "));";
            SCOPED_TRACE(code);
            EXPECT_EQ(run(code), "null\n");
        }
    // With the right `this`, missing arguments, arguments of the wrong type, and getWeapon with
    // 4294967296 or -1 also yield null.
    for (const char* call : {"p.freeze()", "p.freeze(\"soon\")", "p.getWeapon(\"a\")", "p.testForSlay(1, 2)",
             "p.hitPlayers(1)", "p.setRespawn()", "p.addWeapon()", "p.testForSigns(1)", "p.flagSet(5)",
             "p.flagSet()", "p.getWeapon(4294967296)", "p.getWeapon(-1)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(run(std::string("println(") + call + ");"), "null\n");
    }
    // Nothing any refused call did may remain: no weapon, no timer beyond the player's own, no NPC
    // timer, no account load or save, and no hit.
    EXPECT_EQ(player.getWeaponCount(), 0);
    EXPECT_TRUE(player.getTimers().size() == 1); // the player's own "AI" timer only
    EXPECT_TRUE(npc->getTimers().empty());
    EXPECT_EQ(player.loads + player.saves, 0);
    EXPECT_TRUE(otherPlayer.hits.empty());
    // Method members ignore writes.
    EXPECT_EQ(run("p.freeze = 5; p.jump = null; println(typeof(p.freeze), typeof(p.jump));"), "cfunccfunc\n");
}

// Timers take seconds and are stored as milliseconds clamped to 0 .. 2147483647: 0.5 gives 500,
// 3000000 s would be 3e9 ms and is held at the bound, as is inf, while nan and -1 give 0.
TEST_F(PlayerMembers, FreezeStopsAndTimersAreClamped)
{
    player.setHSpeed(3);
    player.setVSpeed(-2);
    // Freezing also zeroes both speeds set just before it.
    run("p.freeze(0.5);");
    EXPECT_EQ(player.getHSpeed(), 0.0);
    EXPECT_EQ(player.getVSpeed(), 0.0);
    EXPECT_EQ(run("println(p.frozen(), q.frozen());"), "truefalse\n");
    const TimerCase cases[] = {
        {"p.freeze(0.5);", "FROZEN", 500},
        {"p.freeze(3000000);", "FROZEN", 2147483647},
        {"p.freeze(nan);", "FROZEN", 0},
        {"p.setRespawn(2.5);", "_respawn", 2500},
        {"p.setRespawn(inf);", "_respawn", 2147483647},
        {"p.setRespawn(-1);", "_respawn", 0},
    };
    expectTimers(cases, player);
    // The script's respawn timer has the name that respawnTimer() returns.
    EXPECT_EQ(HashedString("_respawn"), respawnTimer());
}

// Weapons are named by class file in the working directory's world/npcs; a missing class and a
// name with a path both yield null and add nothing, so the count stays 1 and getWeapon(1) is null.
TEST_F(PlayerMembers, WeaponsAndFlags)
{
    struct Case {
        const char* code;
        const char* printed;
    };
    const Case cases[] = {
        {"var w = p.addWeapon(\"Rod\"); println(typeof(w), w == p.getWeapon(0), p.weaponCount);",
            "Npctrue1\n"},
        {"println(p.hasWeapon(\"Rod\"), p.hasWeapon(\"Staff\"), q.hasWeapon(\"Rod\"));", "truefalsefalse\n"},
        {"println(p.addWeapon(\"Missing\"), p.addWeapon(\"../world/npcs/Rod\"), p.getWeapon(1), "
         "p.weaponCount);",
            "nullnullnull1\n"},
        {"p.setFlag(\"door open\"); println(p.flagSet(\"door open\"), p.flagSet(\"other\"), q.flagSet(\"door "
         "open\"));",
            "truefalsefalse\n"},
        {"p.unsetFlag(\"door open\"); p.unsetFlag(\"never\"); println(p.flagSet(\"door open\"));", "false\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.printed);
    }
    // The weapon's onWeaponFired prints p.username, so the name is set before firing.
    player.setUsername(HashedString("Alice"));
    engine.updateEntities(1.0); // the weapon enters the world
    // fireSelectedWeapon prints through the weapon's handler and returns null; with index 1 there
    // is no second weapon and nothing is printed.
    EXPECT_EQ(run("println(p.fireSelectedWeapon()); p.selectedWeaponIndex = 1; p.fireSelectedWeapon();"),
        "fired by Alice\nnull\n");
    // The only flag set in the cases was unset again, so the table is empty here.
    EXPECT_TRUE(player.getFlags().empty());
    run("p.setFlag(\"x\");");
    // A flag is stored under the hash of its name, with the name itself as the value.
    EXPECT_EQ(player.getFlags().at(HashedString("x").hash()), "x");
}

TEST_F(PlayerMembers, SlayHitsAndActionsOfThePlayer)
{
    // Both players face down (dir 2); the sword's reach lies below the player at (48, 64).
    struct Case {
        const char* code;
        const char* printed;
    };
    // A new player's action 0 makes testForSlay false; with action 2 the reach below (48, 64)
    // overlaps the whole-level area but not the 10 x 10 area at (200, 0). stand sets action 0 and
    // slay sets 2; pull leaves 0 as 0 but turns 7 into 3.
    const Case cases[] = {
        {"println(p.testForSlay(0, 0, 256, 256));", "false\n"},
        {"p.action = 2; println(p.testForSlay(0, 0, 256, 256), p.testForSlay(200, 0, 10, 10));",
            "truefalse\n"},
        {"println(p.stand(), p.action, p.slay(), p.action, p.stand(), p.action);", "null0null2null0\n"},
        {"println(p.pull(), p.action); p.action = 7; println(p.pull(), p.action);", "null0\nnull3\n"},
        {"println(p.jump(), p.pushNearObject(), p.grab(), p.throwCarry());", "falsefalsenullnull\n"},
        {"println(p.loadFromFile(), p.saveToFile(), p.saveToFile());", "nullnullnull\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.printed);
    }
    // One load and two saves show that each script call reached the player once, though the calls
    // themselves printed null.
    EXPECT_EQ(player.loads, 1);
    EXPECT_EQ(player.saves, 2);

    // Lifting the NPC from C++ sets both isLifting and isCarrying; throwCarry clears both.
    player.lift(npc);
    EXPECT_EQ(run("println(p.isLifting, p.isCarrying); p.throwCarry(); println(p.isLifting, p.isCarrying);"),
        "truetrue\nfalsefalse\n");

    // Only other players are hit, never the hitter or an object.
    run("p.hitPlayers(3, 0, 0, 256, 256); p.hitPlayers(1, 200, 200);");
    // Only the first call hits: q at (100, 100) lies in the 256 x 256 area, and the three-argument
    // call adds no hit.
    ASSERT_EQ(otherPlayer.hits.size(), 1u);
    EXPECT_EQ(otherPlayer.hits[0].first, &player);
    EXPECT_EQ(otherPlayer.hits[0].second, 3.0);
    EXPECT_TRUE(player.hits.empty());
}

TEST_F(PlayerMembers, DropItemGoesToTheScriptsHandler)
{
    // With no handler registered, dropItem has no visible effect and yields null.
    EXPECT_EQ(run("println(p.dropItem(\"apple\"));"), "null\n");
    run("registerGameEvent(GAME_EVENT_PLAYER_DROP_ITEM, function(who, what) { println(who == p, what); });");
    // The handler gets the dropping player and the item as given, whether a string or a number.
    EXPECT_EQ(run("p.dropItem(\"apple\"); p.dropItem(5);"), "trueapple\ntrue5\n");
}

TEST_F(PlayerMembers, TestForSignsShowsTheSignBelowWhichThePlayerStands)
{
    // A blocking tile (type 1) at tile (3, 3), covered by a sign of 32 x 16 pixels at (48, 48).
    level.getLayer(0)->setTile(3, 3, 1u << 20);
    auto sign = std::make_unique<Sign>(48, 48, 32, 16);
    sign->text = "Welcome";
    level.addSign(std::move(sign));
    struct Case {
        const char* call;
        const char* printed;
        size_t shown;
    };
    const Case cases[] = {
        {"p.testForSigns(200, 200)", "false", 0}, // nothing blocks there
        {"p.testForSigns(40, 40)", "true", 1}, // the player at y 64 stands at the sign's bottom edge
        {"q.testForSigns(120, 120)", "false", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(run(std::string("println(") + c.call + ");"), std::string(c.printed) + "\n");
        EXPECT_EQ(engine.signs.size(), c.shown);
    }
    // The sign is reported with index -1 and its text, and showing it set the player's reading
    // flag.
    EXPECT_EQ(engine.signs[0], std::make_pair(-1, std::string("Welcome")));
    EXPECT_EQ(run("println(p.reading);"), "true\n");
    (void)player.setY(63); // above the sign's bottom edge
    EXPECT_EQ(run("println(p.testForSigns(40, 40));"), "false\n");
    // Once the player is in no level, testForSigns yields null rather than false.
    engine.moveEntityToLevel(player, HashedString("nowhere"), nullptr, 48, 64, false);
    EXPECT_EQ(run("println(p.testForSigns(40, 40));"), "null\n");
}

} // namespace
