/*
 * Exercises the script-visible globals of an initialised test engine. The checks cover the full
 * constant and function list against a script's own expectations, game-event registration and
 * firing on pooled threads, the caller's rootThis, and functions registered onto player and
 * level-object script types. The fixture routes script printing into a string, so each check
 * compares the text a snippet printed. Natives reach the engine through getEngine, which returns
 * TestEngine::current.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/HashedString.h"
#include "engine/GetEngine.h"
#include "engine/ScriptGlobals.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"
#include "script/ScriptTypes.h"
#include "tests/engine/TestEngine.h"
#include "tests/script/ScriptTestContext.h"

using namespace Brivell;

namespace {

const std::string scriptDirectory = BRIVELL_SOURCE_DIR "/tests/engine/scripts/";

class ScriptGlobalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.init();
        C = engine.getScriptEngine();
        // Everything the script engine prints is appended to output through collectScriptOutput;
        // run and the tests clear it before each call they check.
        sgs_SetOutputFunc(C, collectScriptOutput, &output);
    }

    std::string run(const char* code)
    {
        output.clear();
        sgs_ExecString(C, code);
        return output;
    }

    // The native data pointer only has to be non-null here; the object prints as Player and counts
    // as existing until its data is cleared.
    sgs_Variable makePlayer(void* data)
    {
        sgs_Variable player;
        sgs_CreateObject(C, &player, data, &engine.getScriptTypes().player.record());
        return player;
    }

    TestEngine engine;
    sgs_Context* C = nullptr;
    std::string output;
};

// The expected lines are the "// expect: " comments of the script, in order.
std::string expectedOutput(const std::string& path)
{
    std::ifstream file(path);
    std::string expected;
    for (std::string line; std::getline(file, line);) {
        const size_t at = line.find("// expect: ");
        // The marker is 11 characters long, so the text after it becomes one expected line.
        if (at != std::string::npos)
            expected += line.substr(at + 11) + "\n";
    }
    return expected;
}

TEST_F(ScriptGlobalsTest, ServerScriptSeesEveryConstantAndGlobalFunction)
{
    engine.getResourceManager().addSearchDirectory(scriptDirectory);
    const std::string path = scriptDirectory + "globals.sgs";
    output.clear();
    engine.runScriptFile(path);
    const std::string expected = expectedOutput(path);
    // A missing or unread file would give an empty expectation; the size check stops such a case
    // from passing.
    ASSERT_GT(expected.size(), 500u);
    EXPECT_EQ(output, expected);
}

TEST_F(ScriptGlobalsTest, GameEventsFireWithTheirArguments)
{
    // The handler prints its two arguments and the rootThis, which is null for a game event.
    run("function onTimer(p, name) { println(p, \" \", name, \" \", __getRootThisCaller()); }"
        "registerGameEvent(GAME_EVENT_PLAYER_TIMER, onTimer);");
    EXPECT_TRUE(engine.hasGameEvent(GAME_EVENT_PLAYER_TIMER));
    EXPECT_FALSE(engine.hasGameEvent(GAME_EVENT_PLAYER_INIT));

    int native = 0;
    sgs_Variable args[2] = {makePlayer(&native), {}};
    sgs_InitString(C, &args[1], "AI");
    output.clear();
    EXPECT_TRUE(engine.fireGameEvent(GAME_EVENT_PLAYER_TIMER, 2, args));
    EXPECT_EQ(output, "Player AI null\n");
    // The finished handler's thread went back to the pool, leaving one idle.
    EXPECT_EQ(engine.getIdleScriptThreadCount(), 1u);
    sgs_Release(C, &args[0]);
    sgs_Release(C, &args[1]);
}

TEST_F(ScriptGlobalsTest, EventWithoutHandlerTakesNoThread)
{
    EXPECT_FALSE(engine.fireGameEvent(GAME_EVENT_PLAYER_DIES, 0, nullptr));
    // An event number with no handler, even one as large as 1000, fires nothing and takes no
    // thread from the pool.
    EXPECT_FALSE(engine.fireGameEvent(1000, 0, nullptr));
    EXPECT_EQ(engine.getIdleScriptThreadCount(), 0u);
}

TEST_F(ScriptGlobalsTest, LaterRegistrationReplacesAndReturnsTheEarlierHandler)
{
    run("function f(p) { println(\"f\"); } function g(p) { println(\"g\"); }");
    EXPECT_EQ(
        run("println(registerGameEvent(4, f)); println(registerGameEvent(4, g) == f);"), "null\ntrue\n");
    // A native function is not registered; the call gives null and g stays the handler fired
    // below.
    EXPECT_EQ(run("println(@registerGameEvent(4, println));"), "null\n");
    output.clear();
    EXPECT_TRUE(engine.fireGameEvent(GAME_EVENT_PLAYER_INIT, 0, nullptr));
    EXPECT_EQ(output, "g\n");
}

TEST_F(ScriptGlobalsTest, HandlerThatSuspendsGoesOnInLaterTicks)
{
    // The yield suspends the handler after its first line; it finishes only when the engine
    // resumes its threads.
    run("function wait(p) { println(\"start \", __getRootThisCaller()); yield; println(\"end\"); }"
        "registerGameEvent(GAME_EVENT_PLAYER_DISCONNECT, wait);");
    output.clear();
    EXPECT_TRUE(engine.fireGameEvent(GAME_EVENT_PLAYER_DISCONNECT, 0, nullptr));
    EXPECT_EQ(output, "start null\n");
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 1u);
    engine.resumeScriptThreads();
    EXPECT_EQ(output, "start null\nend\n");
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 0u);
}

TEST_F(ScriptGlobalsTest, RootThisIsTheObjectWhoseMethodStartedTheCall)
{
    int native = 0;
    sgs_Variable player = makePlayer(&native);
    sgs_SetGlobalByName(C, "p", player);
    run("function check() { println(__getRootThisCaller() == p, \" \", exists(p)); }");
    ScriptThread* thread = engine.acquireScriptThread();
    sgs_PushGlobalByName(thread->context, "check");
    sgs_PushVariable(thread->context, player);
    output.clear();
    // The method is called on player, so inside check the rootThis is that same object.
    engine.callScriptMethod(player, 0, thread, 0);
    EXPECT_EQ(output, "true true\n");

    // A destroyed entity's script object no longer exists for scripts.
    sgs_SetObjectDataP(&player, nullptr);
    EXPECT_EQ(run("println(exists(p));"), "false\n");
    sgs_Release(C, &player);
}

TEST_F(ScriptGlobalsTest, RegisteredPlayerFunctionShadowsBuiltInMember)
{
    // In place of the real member, to tell the two apart.
    engine.getScriptTypes().player.members().replace(
        stridedHash("hurt"), [](sgs_Context* C, void*, int isGet) {
            if (isGet)
                sgs_PushString(C, "built-in");
            return isGet;
        });
    int native = 0;
    sgs_Variable player = makePlayer(&native);
    sgs_SetGlobalByName(C, "p", player);
    // The global still holds the object after this local reference is released.
    sgs_Release(C, &player);
    EXPECT_EQ(run("println(p.hurt);"), "built-in\n");
    EXPECT_EQ(run("function hurt(n) { return this == p && n == 3; }"
                  "registerPlayerFunction(\"hurt\", hurt);"
                  "println(p.hurt == hurt, \" \", p.hurt(3));"),
        "true true\n");
    // Assigning to the member leaves the registered function in place.
    EXPECT_EQ(run("p.hurt = 1; println(p.hurt == hurt);"), "true\n");
    // A native function is refused and the script function stays.
    EXPECT_EQ(run("registerPlayerFunction(\"hurt\", println); println(p.hurt == hurt);"), "true\n");
}

TEST_F(ScriptGlobalsTest, EachRegistrationReachesItsTypes)
{
    // Real objects: a name that is no member of their type is read from their own dict.
    Player player(0, 0);
    ScriptableLevelObject npc(nullptr, 0, 0, 16, 16);
    sgs_SetGlobalByName(C, "p", player.getScriptObject());
    sgs_SetGlobalByName(C, "n", npc.getScriptObject());
    run("function f() { return this; }");
    struct Case {
        const char* registration;
        const char* reached;
    };
    const Case cases[] = {
        {"registerPlayerFunction", "true false"},
        {"registerScriptableLevelObjectFunction", "false true"},
        {"registerAdvancedLevelObjectFunction", "true true"},
    };
    // Each case registers a fresh name, so an earlier registration cannot satisfy a later case.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registration);
        const std::string name = "member" + std::to_string(index++);
        const std::string code = std::string(c.registration) + "(\"" + name
            + "\", f);"
              "println(p."
            + name + " == f && p." + name + "() == p, \" \", n." + name + " == f && n." + name + "() == n);";
        // Each half prints true only when the member is the registered f and calling it returns
        // the object itself as this.
        EXPECT_EQ(run(code.c_str()), std::string(c.reached) + "\n");
    }
}

} // namespace

// Script natives find the engine here; the TestEngine constructor sets current and its destructor
// clears it.
MorvaEngine* Brivell::getEngine() { return TestEngine::current; }
