/*
 * Checks three parts of object event handling in a fresh TestNetEngine. The first is the event
 * bitmask built from the keys of a script class table. The second is calling one class function
 * with a chosen `this` and argument list. The third is splitting timer names into a side and a
 * name. Scripts set globals, which the helpers read back as borrowed values or as printed text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ObjectEvents.h"
#include "tests/objects/TestNetWorld.h"

using namespace Brivell;

namespace {

// A global of the engine, borrowed: the global keeps it alive.
sgs_Variable global(sgs_Context* C, const char* name)
{
    sgs_Variable value;
    sgs_GetGlobalByName(C, name, &value);
    // The copy is taken before the release nulls `value`; it holds no reference of its own, so it
    // stays usable only while the global keeps the same value.
    const sgs_Variable borrowed = value;
    sgs_Release(C, &value); // nulls value
    return borrowed;
}

std::string text(sgs_Context* C, const char* name)
{
    sgs_PushVariable(C, global(C, name));
    // The text is copied into a std::string before the pop removes the stack item that
    // sgs_ToString converted.
    std::string result = sgs_ToString(C, -1);
    sgs_Pop(C, 1);
    return result;
}

TEST(ObjectEvents, MaskComesFromTheKeysOfTheClassTable)
{
    // Only key names count: a key whose value is 5 or null still sets its bit, while a differently
    // cased or suffixed name, a non-string key, a null table or a plain string adds nothing.
    const struct {
        const char* code; // defines the global `table`
        uint32_t mask;
    } cases[] = {
        {"class table { function onCreated(){} function onTimer(n){} }", 8193},
        {"class table { global onWasHit = 5; }", OBJECT_EVENT_WAS_HIT}, // a key without a function
        {"class table { function onWeaponFired(){} function oncreated(){} function onCreatedX(){} }", 0},
        {"global table = { [1] = 2, onDraw = 3, onPlayerKnown = null };",
            OBJECT_EVENT_DRAW | OBJECT_EVENT_PLAYER_KNOWN},
        {"global table = {}; foreach (n : [\"onCreated\", \"onPlayerTouchesMe\", \"onTimeout\", "
         "\"onWasThrown\","
         "\"onWasHit\", \"onWasGrabbed\", \"onWasExploded\", \"onWasPelt\", \"onDestroyed\", "
         "\"onPlayerEnters\","
         "\"onPlayerKnown\", \"onDraw\", \"onPlayerLeaves\", \"onTimer\"]) table[n] = 1;",
            0x3FFF},
        {"global table = null;", 0}, // a class without server code
        {"global table = \"onCreated\";", 0},
    };
    TestNetEngine engine;
    sgs_Context* C = engine.getScriptEngine();
    for (const auto& c : cases) {
        ASSERT_GE(sgs_ExecString(C, c.code), 0) << c.code;
        EXPECT_EQ(objectEventMask(C, global(C, "table")), c.mask) << c.code;
        // Clearing `table` after each case stops a case whose script fails to define it from
        // reusing the previous table.
        sgs_SetGlobalByName(C, "table", sgs_MakeNull());
    }
}

TEST(ObjectEvents, ClassFunctionRunsAsAMethodAndLeavesTheArgumentsToTheCaller)
{
    TestNetEngine engine;
    sgs_Context* C = engine.getScriptEngine();
    ASSERT_GE(
        sgs_ExecString(C,
            "global log = [], a = { tag = \"a\" }, b = { tag = \"b\" };"
            "class Clock { function onTimer(name, n){ log.push(this.tag, name, n); } global onWasHit = 5; }"),
        0);
    const sgs_Variable table = global(C, "Clock");
    sgs_Variable name;
    sgs_InitString(C, &name, "blink");
    // Copying the variables into the vector takes no references, so `name` remains the test's to
    // release after both calls.
    const std::vector<sgs_Variable> args = {name, sgs_MakeInt(3)};
    EXPECT_TRUE(callClassFunction(engine, table, "onTimer", global(C, "a"), args));
    EXPECT_TRUE(callClassFunction(engine, table, "onTimer", global(C, "b"), args));
    EXPECT_EQ(text(C, "log"), "[a,blink,3,b,blink,3]");
    EXPECT_STREQ(sgs_GetStringPtrP(&name), "blink"); // still the caller's
    sgs_Release(C, &name);

    // A key holding a non-function, an absent key and a null class table all give false and run
    // nothing, so the log is unchanged.
    EXPECT_FALSE(callClassFunction(engine, table, "onWasHit", global(C, "a"), {})); // no function
    EXPECT_FALSE(callClassFunction(engine, table, "onCreated", global(C, "a"), {}));
    EXPECT_FALSE(callClassFunction(engine, sgs_MakeNull(), "onTimer", global(C, "a"), {}));
    EXPECT_EQ(text(C, "log"), "[a,blink,3,b,blink,3]");
    EXPECT_EQ(engine.getIdleScriptThreadCount(), 1u); // one thread, back in the pool each time
}

TEST(ObjectEvents, NamedScriptTimersGiveTheirSideAndName)
{
    // A name gives an event only as '$', one side character, then at least one name character;
    // only 'c' marks the client side.
    const struct {
        const char* timer;
        bool event;
        bool clientSide;
        const char* name;
    } cases[] = {
        {"$sblink", true, false, "blink"},
        {"$xblink", true, false, "blink"}, // any side but 'c' is the server's
        {"$cx", true, true, "x"},
        {"$s", false, false, ""},
        {"$", false, false, ""},
        {"", false, false, ""},
        {"sblink", false, false, ""},
        {"_servertimeout", false, false, ""},
    };
    for (const auto& c : cases) {
        const std::optional<ScriptTimer> timer = scriptTimer(c.timer);
        ASSERT_EQ(timer.has_value(), c.event) << c.timer;
        if (timer) {
            EXPECT_EQ(timer->clientSide, c.clientSide) << c.timer;
            EXPECT_EQ(timer->name, c.name) << c.timer;
        }
    }
}

} // namespace
