/*
 * Tests ScriptMemberTable, a table from 32-bit key hashes to member accessors, and the member
 * script types built on it. It checks which type names scripts see, how members are found by the
 * stridedHash of a string key, how script functions registered as members shadow built-in
 * accessors, and how native methods check their this. ScriptTypesTest makes player, npc and level
 * globals around dummy ints. It points the global currentTypes at the test's types, so natives
 * called from scripts can reach them, and TearDown releases the player dict and clears that
 * pointer.
 */
#include <gtest/gtest.h>

#include "core/HashedString.h"
#include "script/ScriptMemberFunctions.h"
#include "script/ScriptTypes.h"
#include "tests/script/ScriptTestContext.h"

using namespace Brivell;

namespace {

// Accessors that push 1 or 2 on a read and return the number of values pushed; a write pushes
// nothing and returns 0.
int pushOne(sgs_Context* C, void*, int isGet)
{
    if (isGet)
        sgs_PushInt(C, 1);
    return isGet;
}

int pushTwo(sgs_Context* C, void*, int isGet)
{
    if (isGet)
        sgs_PushInt(C, 2);
    return isGet;
}

TEST(ScriptMemberTable, InsertKeepsTheFirstEntryAndReplaceOverwrites)
{
    ScriptMemberTable table;
    const uint32_t hash = stridedHash("x");
    EXPECT_EQ(hash, 0xfd0c5087u); // the precomputed hash the member lists use
    table.insert(hash, pushOne);
    table.insert(hash, pushTwo);
    // A second insert under the same hash leaves the first accessor in place; only replace changes
    // it, and the size stays 1.
    EXPECT_EQ(table.find(hash), pushOne);
    table.replace(hash, pushTwo);
    EXPECT_EQ(table.find(hash), pushTwo);
    EXPECT_EQ(table.find(stridedHash("y")), nullptr);
    EXPECT_EQ(table.size(), 1u);

    // Growth keeps every entry; hashes that differ in their high bits only stay apart.
    for (uint32_t i = 1; i <= 300; ++i)
        table.insert(i % 2 ? i << 23 : i * 0x10001u, i % 3 ? pushOne : pushTwo);
    // The 300 new keys plus the x entry: odd i gives i << 23, which differ in the high bits only,
    // and even i gives i * 0x10001.
    EXPECT_EQ(table.size(), 301u);
    for (uint32_t i = 1; i <= 300; ++i)
        EXPECT_EQ(table.find(i % 2 ? i << 23 : i * 0x10001u), i % 3 ? pushOne : pushTwo) << i;
    // The x entry keeps the accessor that replace gave it after the table has grown.
    EXPECT_EQ(table.find(hash), pushTwo);
    EXPECT_EQ(table.find(7), nullptr);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(hash), nullptr);
}

TEST(ScriptMemberTable, GrowsAndStillFindsEveryEntry)
{
    // The keys i << 12 all have their low 12 bits zero.
    ScriptMemberTable table;
    // Hashes that share their low bits, and more of them than the first array holds.
    for (uint32_t i = 0; i < 1000; ++i)
        table.insert(i << 12, i % 2 ? pushOne : pushTwo);
    table.replace(5u << 12, pushTwo);
    EXPECT_EQ(table.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i)
        EXPECT_EQ(table.find(i << 12), i % 2 && i != 5 ? pushOne : pushTwo) << i;
    // The key just past the inserted range is absent.
    EXPECT_EQ(table.find(1000u << 12), nullptr);
    EXPECT_EQ(table.find(1), nullptr);
    table.clear();
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

// The types of the running test, for the natives below.
MemberScriptTypes* currentTypes = nullptr;
// The script dict of the test's player.
sgs_Variable playerDict;

// Ignores its argument and returns the fixture's shared dict.
sgs_Variable dictOfPlayer(void*) { return playerDict; }

// Stands in for the game objects: script objects of the game's types around a dummy native object.
class ScriptTypesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        currentTypes = &types;
        sgs_CreateDict(script.C, &playerDict, 0);
        // The player type gets the dict function; the npc type gets none.
        registerPlayerScriptType(types.player, dictOfPlayer);
        registerNpcScriptType(types.npc, nullptr);
        makeGlobal("player", &types.player.record(), &playerData);
        makeGlobal("npc", &types.npc.record(), &npcData);
        makeGlobal("level", &types.level.record(), &levelData);
    }

    void TearDown() override
    {
        sgs_Release(script.C, &playerDict);
        currentTypes = nullptr;
    }

    void makeGlobal(const char* name, sgs_ObjInterface* type, void* data)
    {
        sgs_Variable object;
        sgs_CreateObject(script.C, &object, data, type);
        sgs_SetGlobalByName(script.C, name, object);
        sgs_Release(script.C, &object);
    }

    int playerData = 0;
    int npcData = 0;
    int levelData = 0;
    ScriptTestContext script;
    MemberScriptTypes types; // after the engine: it holds values of it
};

TEST_F(ScriptTypesTest, RecordsAndTheirParents)
{
    EXPECT_STREQ(types.player.record().name, "Player");
    EXPECT_STREQ(types.npc.record().name, "Npc");
    EXPECT_STREQ(types.level.record().name, "Level");
    EXPECT_STREQ(AdvancedLevelObjectScriptInterface.name, "AdvancedLevelObject");
    EXPECT_EQ(script.run("println(typeof(player), typeof(npc), typeof(level));"), "PlayerNpcLevel\n");

    sgs_Variable player;
    sgs_Variable level;
    sgs_GetGlobalByName(script.C, "player", &player);
    sgs_GetGlobalByName(script.C, "level", &level);
    EXPECT_EQ(scriptObjectData(player, types.player.record()), &playerData);
    EXPECT_EQ(scriptObjectData(player, types.npc.record()), nullptr);
    EXPECT_EQ(scriptObjectData(player, AdvancedLevelObjectScriptInterface), nullptr);
    // The exact lookup matches only the object's own record; the derived one also accepts
    // AdvancedLevelObject for a player, but not for a level object or a non-object.
    EXPECT_EQ(derivedScriptObjectData(player, AdvancedLevelObjectScriptInterface), &playerData);
    EXPECT_EQ(derivedScriptObjectData(level, AdvancedLevelObjectScriptInterface), nullptr);
    EXPECT_EQ(derivedScriptObjectData(sgs_MakeInt(5), AdvancedLevelObjectScriptInterface), nullptr);
    sgs_Release(script.C, &player);
    sgs_Release(script.C, &level);
}

TEST_F(ScriptTypesTest, MembersAreFoundByTheKeysHash)
{
    types.player.members().insert(stridedHash("x"), pushOne);
    types.npc.members().insert(stridedHash("x"), pushTwo);
    types.player.members().insert(stridedHash("5"), pushTwo);
    // Each type has its own table, and player["x"] reaches the same accessor as player.x.
    EXPECT_EQ(script.run("println(player.x, npc.x, player[\"x\"]);"), "121\n");
    // Only string keys name members: the integer 5 never reaches the accessor of "5".
    EXPECT_EQ(script.run("println(player[5]);"), "null\n");
}

TEST_F(ScriptTypesTest, ObjectWithoutNativeObjectReadsNullAndIgnoresWrites)
{
    types.player.members().insert(stridedHash("x"), pushOne);
    makeGlobal("gone", &types.player.record(), nullptr);
    // With null native data, a read gives null and the write is dropped, even though an accessor
    // for x exists.
    EXPECT_EQ(script.run("gone.x = 5; println(gone.x);"), "null\n");
}

int registerForBoth(sgs_Context* C)
{
    // Passes the script's first two arguments, name and function, for both players and npcs;
    // returns no values.
    registerScriptMemberFunction(
        *currentTypes, C, sgs_OptStackItem(C, 0), sgs_OptStackItem(C, 1), ScriptMemberOwners::Both);
    return 0;
}

TEST_F(ScriptTypesTest, RegisteredFunctionShadowsBuiltInMember)
{
    types.player.members().insert(stridedHash("hurt"), pushOne);
    // Before registration, the built-in accessor answers.
    EXPECT_EQ(script.run("println(player.hurt);"), "1\n");
    const char* code = R"(
        function hurt(n) { return [this, n]; }
        registerScriptMemberFunction("hurt", hurt);
        println(player.hurt == hurt, npc.hurt == hurt);
        var r = player.hurt(4);
        println(r[0] == player, r[1]);
        r = npc.hurt(5);
        println(r[0] == npc, r[1]);
        player.hurt = 5;
        println(player.hurt == hurt);
    )";
    // Registration goes through the C++ function the global functions use.
    sgs_RegFuncConst hook = {"registerScriptMemberFunction", registerForBoth};
    sgs_RegFuncConsts(script.C, &hook, 1);
    // Both types now return the script function, a call binds this to the object, and assigning 5
    // leaves the member function in place.
    EXPECT_EQ(script.run(code), "truetrue\ntrue4\ntrue5\ntrue\n");
}

TEST_F(ScriptTypesTest, RegistrationRefusesNativeFunctionsAndNonStringNames)
{
    sgs_Variable name;
    sgs_InitString(script.C, &name, "ping");
    EXPECT_FALSE(registerScriptMemberFunction(
        types, script.C, name, sgs_MakeCFunc([](sgs_Context*) { return 0; }), ScriptMemberOwners::Players));
    EXPECT_FALSE(registerScriptMemberFunction(
        types, script.C, sgs_MakeInt(1), sgs_MakeNull(), ScriptMemberOwners::Players));
    // Neither refused call added a member.
    EXPECT_EQ(types.player.members().find(stridedHash("ping")), nullptr);
    sgs_Release(script.C, &name);
}

// probe(this, n = 0) -> n, for an AdvancedLevelObject `this`
int probe(sgs_Context* C)
{
    sgs_Int n = 0;
    // A failed check returns no value, so the call gives null.
    if (!loadMethodArgs(C, AdvancedLevelObjectScriptInterface, ThisCheck::Derived, "@v|i", &n))
        return 0;
    sgs_PushInt(C, n);
    return 1;
}

// playerProbe(this) -> true, for a Player `this` only
int playerProbe(sgs_Context* C)
{
    // Exact check: an npc is refused even though it shares the AdvancedLevelObject parent.
    if (!loadMethodArgs(C, currentTypes->player.record(), ThisCheck::Exact, "@v"))
        return 0;
    sgs_PushBool(C, true);
    return 1;
}

int probeMember(sgs_Context* C, void*, int isGet)
{
    // Reading probe yields the native, so player.probe(3) calls it with player as this.
    if (isGet)
        sgs_PushCFunc(C, probe);
    return isGet;
}

TEST_F(ScriptTypesTest, MethodsCheckTheirThis)
{
    types.player.members().insert(stridedHash("probe"), probeMember);
    types.npc.members().insert(stridedHash("probe"), probeMember);
    const sgs_RegFuncConst functions[] = {{"probe", probe}, {"playerProbe", playerProbe}};
    sgs_RegFuncConsts(script.C, functions, 2);
    // An npc object without native data, which probe refuses.
    makeGlobal("gone", &types.npc.record(), nullptr);
    struct Case {
        const char* call;
        const char* result;
    };
    // probe accepts players and npcs through the derived check, and refuses a level, a dict, an
    // object without native data, a non-object and a string n; playerProbe accepts players only.
    const Case cases[] = {
        {"player.probe(3)", "3"},
        {"npc.probe()", "0"},
        {"probe(player, 7)", "7"},
        {"probe(npc, 8)", "8"},
        {"probe(level, 1)", "null"},
        {"probe({}, 1)", "null"},
        {"probe(gone, 1)", "null"},
        {"probe(5, 1)", "null"},
        {"probe(player, \"x\")", "null"},
        {"playerProbe(player)", "true"},
        {"playerProbe(npc)", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The @ keeps a refused call from raising an error, so it prints null.
        EXPECT_EQ(
            script.run((std::string("println(@") + c.call + ");").c_str()), std::string(c.result) + "\n");
    }
}

} // namespace
