// Hostile sources and data: nesting far beyond any real script, huge literals and deep data must end
// in an error message or a result, never in an exhausted native stack.
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sgs/EngineFixture.h"
#include "tests/sgs/SmallStack.h"

namespace {

using Brivell::Testing::repeat;

struct Case {
    const char* name;
    std::string code;
    int result; // of sgs_ExecBuffer
    std::string out;
    std::string err; // contained in the message output
};

// Each case gets its own engine, created and destroyed inside the loop, so no state or output from
// one hostile script carries into the next. The expected values carry worked results: 100000-deep
// nesting must be refused with SGS_ECOMP, while "functions 64 deep" runs and "functions 65 deep"
// is refused. An integer literal of 100000 nines prints -1 and the same digits with ".5" print
// inf, so an overflowing literal gives a value rather than an error.
TEST(Robustness, HostileSourcesEndInAnErrorOrAResult)
{
    // 100000 levels of nesting. The "functions" case uses deep / 10 = 10000 levels, which is still
    // far past the 65 levels where "functions 65 deep" is already refused.
    const size_t deep = 100000;
    // "long cycle collected" expects 300001: the 300000 dicts made in the loop plus the first {}
    // held in f, closed into a ring by f.n = a. The plain chain in "long data chain freed" has no
    // cycle, and the expected 0 shows that gc_collect finds nothing once a is set to null.
    // "argument list" passes 301 arguments and must hit the register limit.
    const Case cases[] = {
        {"brackets", "x = " + repeat("[", deep) + repeat("]", deep) + ";", SGS_ECOMP, "",
            "Max. nesting depth exceeded"},
        {"parentheses", "x = " + repeat("(", deep) + "1" + repeat(")", deep) + ";", SGS_ECOMP, "",
            "Max. nesting depth exceeded"},
        {"unary operators", "x = " + repeat("- ", deep) + "1;", SGS_ECOMP, "", "Max. nesting depth exceeded"},
        {"blocks", repeat("{", deep) + repeat("}", deep), SGS_ECOMP, "", "Max. nesting depth exceeded"},
        {"if statements", repeat("if(1)", deep) + "x = 1;", SGS_ECOMP, "", "Max. nesting depth exceeded"},
        {"functions", "x = " + repeat("function(){ return ", deep / 10) + "1" + repeat(";}", deep / 10) + ";",
            SGS_ECOMP, "", "Max. nesting depth exceeded"},
        {"dict literals", "x = " + repeat("{a=", deep) + "1" + repeat("}", deep) + ";", SGS_ECOMP, "",
            "Max. nesting depth exceeded"},
        {"operator chain", "x = 1" + repeat(" + 1", deep) + ";", SGS_ECOMP, "",
            "Max. nesting depth exceeded"},
        {"property chain", "x = {}; y = x" + repeat(".a", deep) + ";", SGS_ECOMP, "",
            "Max. nesting depth exceeded"},
        {"call chain", "y = f" + repeat("()", deep) + ";", SGS_ECOMP, "", "Max. nesting depth exceeded"},
        // as deep as scripts written for the stock engine go
        {"literals 200 deep",
            "x = " + repeat("[", 200) + "1" + repeat("]", 200) + "; y = " + repeat("map{a = {b = ", 100) + "2"
                + repeat("}}", 100) + "; z = " + repeat("(", 200) + "3" + repeat(")", 200)
                + "; println(x.size, typeof(y), typeof(y.a.b.a), z);",
            SGS_SUCCESS, "1mapdict3\n", ""},
        {"functions 64 deep",
            "x = " + repeat("function(){ return ", 64) + "1" + repeat(";}", 64) + "; println(1);",
            SGS_SUCCESS, "1\n", ""},
        {"functions 65 deep", "x = " + repeat("function(){ return ", 65) + "1" + repeat(";}", 65) + ";",
            SGS_ECOMP, "", "Max. nesting depth exceeded"},
        {"moderate chains",
            "x = 1" + repeat(" + 1", 500) + "; s = ''" + repeat(" $ 'a'", 500)
                + "; println(x, ' ', s.length);",
            SGS_SUCCESS, "501 500\n", ""},
        {"string literal", "x = '" + repeat("a", 10000000) + "'; println(x.length);", SGS_SUCCESS,
            "10000000\n", ""},
        {"integer literal", "println(" + repeat("9", 100000) + ");", SGS_SUCCESS, "-1\n", ""},
        {"real literal", "println(" + repeat("9", 100000) + ".5);", SGS_SUCCESS, "inf\n", ""},
        {"array literal", "x = [" + repeat("1,", 20000) + "]; println(x.size);", SGS_SUCCESS, "20000\n", ""},
        {"argument list", "println(" + repeat("1,", 300) + "1);", SGS_ECOMP, "",
            "Max. register count exceeded"},
        {"news", "x = " + repeat("new ", deep) + "F" + repeat("()", deep) + ";", SGS_ECOMP, "",
            "Max. nesting depth exceeded"},
        {"threads", "x = " + repeat("thread ", deep) + "F();", SGS_ECOMP, "", "expected function call after"},
        // a race waits on any number of values; one dropped by `@` is never compiled
        {"wide race",
            "println(race(" + repeat("false,", 299) + "true), a @ race(" + repeat("1,", 299) + "1));",
            SGS_SUCCESS, "truenull\n", ""},
        {"invalid bytes", std::string("x = 1;\x01\xff\x80 y = 2;", 16), SGS_ECOMP, "", "unexpected symbol"},
        {"deep data dump", "a = []; for i : (100000) a = [a]; println(dumpvar_ext(a, 1000000).length > 0);",
            SGS_SUCCESS, "true\n", ""},
        {"cyclic data dump", "a = []; a.push(a); println(dumpvar_ext(a, 1000000).length > 0);", SGS_SUCCESS,
            "true\n", ""},
        {"long data chain freed", "a = {}; for i : (300000) a = {n = a}; a = null; println(gc_collect());",
            SGS_SUCCESS, "0\n", ""},
        // made in a function: the registers of a frame that has returned hold nothing
        {"long cycle collected",
            "function ring() { var a = {}; var f = a; for i : (300000) a = {n = a}; f.n = a; } ring(); "
            "println(gc_collect());",
            SGS_SUCCESS, "300001\n", ""},
    };
    // SCOPED_TRACE tags every failure below with the case name, because the cases share one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sgs_Context* C = sgs_CreateEngine();
        Brivell::Testing::CapturedOutput io;
        Brivell::Testing::captureOutput(C, io);
        // Streaming io.err into the failure shows the engine's own message when the status differs
        // from the expected one.
        EXPECT_EQ(sgs_ExecBuffer(C, c.code.data(), c.code.size()), c.result) << io.err;
        EXPECT_EQ(io.out, c.out);
        // An empty err demands a silent message output. Otherwise the expected text only has to
        // appear somewhere in the captured messages.
        if (c.err.empty())
            EXPECT_EQ(io.err, "");
        else
            EXPECT_NE(io.err.find(c.err), std::string::npos) << io.err;
        sgs_DestroyEngine(C);
    }
}

// Carries the script into the thread body and the status and captured output back out. The body
// captures it by reference, and runOnStack joins the thread before it returns, so the struct
// outlives every use on the thread.
struct ThreadRun {
    std::string code;
    int result = 0;
    Brivell::Testing::CapturedOutput io;
};

// Runs the code in a fresh engine on a thread with a native stack of stackSize bytes.
void runOnThread(ThreadRun& run, size_t stackSize)
{
    // The engine is created, run and destroyed entirely inside the thread, so every native frame
    // it uses lies on the stack of the chosen size.
    Brivell::Testing::runOnStack(stackSize, [&run] {
        sgs_Context* C = sgs_CreateEngine();
        Brivell::Testing::captureOutput(C, run.io);
        run.result = sgs_ExecBuffer(C, run.code.data(), run.code.size());
        sgs_DestroyEngine(C);
    });
}

// Script code that recurses through native code fails with the call-depth error before the native
// stack runs out, whether the thread's stack or the call-depth limit is reached first.
TEST(Robustness, RecursionThroughNativeCodeEndsInTheDepthError)
{
    // Each script recurses from script into a native function (index lookup, tostring,
    // sort_custom) that calls back into script, so every level adds native frames as well as
    // script frames.
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"__getindex", "class R { function __getindex(k) { return (new R())[k]; } } x = (new R()).x;"},
        {"__tostring",
            "class T { function __tostring() { return tostring(new T()); } } x = tostring(new T());"},
        {"sort comparator", "function f(a, b) { [1, 2].sort_custom(f); return 0; } [1, 2].sort_custom(f);"},
    };
    // Stacks of 256 KiB, 1 MiB and 32 MiB. Either the native stack or the call-depth limit may be
    // reached first, and every size must end in the same message.
    for (const size_t stackSize : {size_t(256) << 10, size_t(1) << 20, size_t(32) << 20}) {
        for (const auto& c : cases) {
            // stackSize >> 10 gives KiB, for example 262144 >> 10 = 256.
            SCOPED_TRACE(std::string(c.name) + ", stack of " + std::to_string(stackSize >> 10) + " KiB");
            ThreadRun run;
            run.code = c.code;
            runOnThread(run, stackSize);
            // Only the message is checked. run.result is not, so any status from sgs_ExecBuffer
            // passes as long as the depth error was reported.
            EXPECT_NE(run.io.err.find("max. call stack size reached"), std::string::npos) << run.io.err;
        }
    }
}

} // namespace
