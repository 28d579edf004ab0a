/*
 * Tests the engine's pool of script threads. The tests cover how many threads stay idle after a
 * burst, how a suspended call keeps its rootThis and client side across ticks, what start and
 * runScriptCall report, and files run on a pooled thread. TestEngine's rootName and side natives
 * read the calling thread's state, and its global helper turns values into text. A final test lets
 * the engine be destroyed while threads, events and registered functions still hold script values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/ScriptGlobals.h"
#include "tests/engine/TestEngine.h"

using namespace Brivell;

TEST(ScriptHost, ElevenThreadsFinishingInOneTickLeaveTenIdle)
{
    TestEngine engine;
    engine.define("function once(){ yield(); }");
    // The count of script states before the burst, so the checks below are relative to what the
    // engine already holds.
    const size_t before = engine.liveContexts();
    for (int i = 0; i < 11; ++i)
        engine.start("once");
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 11u);
    EXPECT_EQ(engine.getIdleScriptThreadCount(), 0u);
    EXPECT_EQ(engine.liveContexts(), before + 11);
    engine.resumeScriptThreads();
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 0u);
    // Of the eleven finished threads, ten stay idle in the pool.
    EXPECT_EQ(engine.getIdleScriptThreadCount(), 10u);
    EXPECT_EQ(engine.liveContexts(), before + 10); // the eleventh went back to the script engine
}

TEST(ScriptHost, SuspendedMethodResumesOverTicksWithItsRootThis)
{
    TestEngine engine;
    engine.define("global seen = [], a = { name = \"A\" }, b = { name = \"B\" };"
                  "b.method = function(){ seen.push(rootName()); };"
                  "function waiter(){ seen.push(rootName()); yield(); b.method(); yield();"
                  " seen.push(rootName(), side()); }");
    // start reports false because waiter suspended before returning a value.
    EXPECT_FALSE(engine.start("waiter", "a"));
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 1u);
    engine.update(0.5);
    engine.resumeScriptThreads();
    // The first push comes from the start, the second from b.method after the first resume:
    // calling a method of b does not change the rootThis from a.
    EXPECT_EQ(engine.global("seen"), "[A,A]");
    engine.update(0.5);
    engine.resumeScriptThreads();
    // The last resume adds the rootName A and the side 0 of a server-side call.
    EXPECT_EQ(engine.global("seen"), "[A,A,A,0]");
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 0u);
    ASSERT_EQ(engine.getIdleScriptThreadCount(), 1u);

    // The same pooled thread starts the next call with no rootThis.
    engine.define("function plain(){ seen.push(rootName()); }");
    engine.start("plain");
    EXPECT_EQ(engine.global("seen"), "[A,A,A,0,null]");
}

TEST(ScriptHost, EventHandlerSuspendedWithoutThisKeepsNullAndServerSide)
{
    TestEngine engine;
    engine.define("global seen = []; function handler(){ yield(); seen.push(rootName(), side()); }");
    engine.start("handler");
    engine.resumeScriptThreads();
    EXPECT_EQ(engine.global("seen"), "[null,0]");
}

TEST(ScriptHost, ClientSideIsSetByEveryCall)
{
    TestEngine engine;
    engine.define("global sides = [], o = { name = \"O\" }; function note(){ sides.push(side()); }");
    engine.start("note", "o", 1);
    engine.start("note"); // same pooled thread, plain call: server side
    engine.start("note", "o", 0);
    engine.start("note", "o", 7); // any non-zero value means client side
    // One pooled thread serves all four calls, so each call sets clientSide afresh; 7 is read back
    // as 1.
    EXPECT_EQ(engine.global("sides"), "[1,0,0,1]");
    EXPECT_EQ(engine.getIdleScriptThreadCount(), 1u);
}

TEST(ScriptHost, CallsReportWhetherAValueCameBack)
{
    TestEngine engine;
    engine.define("function gives(){ return 5; } function none(){}");
    EXPECT_TRUE(engine.start("gives"));
    EXPECT_FALSE(engine.start("none"));
    EXPECT_FALSE(engine.start("missingFunction")); // reported by the script engine
    ScriptThread* thread = engine.acquireScriptThread();
    EXPECT_FALSE(engine.runScriptCall(thread, -1)); // an API error: nothing called
    ScriptThread* again = engine.acquireScriptThread();
    EXPECT_EQ(sgs_StackSize(again->context), 0); // pooled threads come back empty
    engine.releaseScriptThread(again);
}

TEST(ScriptHost, RunScriptFileRunsOnAPooledThread)
{
    TestEngine engine;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "brivell-host-test.sgs";
    {
        std::ofstream file(path);
        file << "global fileRan = 42; yield(); fileRan = 43;\n";
    }
    engine.runScriptFile(path.string());
    EXPECT_EQ(engine.global("fileRan"), "42");
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 1u);
    engine.resumeScriptThreads();
    EXPECT_EQ(engine.global("fileRan"), "43");
    // A file that cannot be found leaves no thread running.
    engine.runScriptFile((path.string() + ".missing"));
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 0u);
    std::filesystem::remove(path);
}

TEST(ServerTable, TwoWritesOfTheSameValueNotifyTwice)
{
    TestEngine engine;
    sgs_SetGlobalByName(engine.getScriptEngine(), "server", engine.getServerTable()->getScriptObject());
    engine.define("function write(){ server.weather = \"rain\"; server.weather = \"rain\"; }");
    engine.start("write");
    // onServerTableChanged records each key written, with no check for an unchanged value.
    EXPECT_EQ(engine.serverKeys, (std::vector<std::string> {"weather", "weather"}));
    engine.define("function read(){ global readBack = server.weather, missing = server.nothing; }");
    engine.start("read");
    EXPECT_EQ(engine.global("readBack"), "rain");
    // A key never written reads as null.
    EXPECT_EQ(engine.global("missing"), "null");
}

// Everything the engine holds in the script engine goes before the script engine itself.
TEST(ScriptHost, EngineGoesWhileHoldingScriptValuesEverywhere)
{
    TestEngine engine;
    // init is called before the script uses registerGameEvent, as the globals fixture does.
    engine.init();
    engine.define("global o = { name = \"O\" }; function waiter(){ yield(); }"
                  "registerGameEvent(GAME_EVENT_PLAYER_INIT, waiter);"
                  "registerAdvancedLevelObjectFunction(\"hurt\", waiter);");
    EXPECT_FALSE(engine.start("waiter", "o"));
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 1u); // suspended, holding o as its rootThis
    EXPECT_TRUE(engine.hasGameEvent(GAME_EVENT_PLAYER_INIT));
}
