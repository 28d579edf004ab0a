// How deep a source may nest: as deep as the native stack of the compiling thread allows, up to the
// counted limits, and never deeper than the stack can take.
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/sgs/SmallStack.h"

namespace {

using Brivell::Testing::repeat;

void captureErr(void* ud, sgs_Context*, const void* p, size_t n)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
}

struct CompileRun {
    std::string source;
    int result = 0;
    std::string err;
};

// Compiles the source in a fresh engine on a thread with a native stack of stackSize bytes.
void compileOnThread(CompileRun& run, size_t stackSize)
{
    Brivell::Testing::runOnStack(stackSize, [&run] {
        sgs_Context* C = sgs_CreateEngine();
        sgs_SetErrOutputFunc(C, captureErr, &run.err);
        char* buf = nullptr;
        size_t size = 0;
        run.result = sgs_Compile(C, run.source.data(), run.source.size(), &buf, &size);
        if (buf)
            sgs_Free(C, buf);
        sgs_DestroyEngine(C);
    });
}

TEST(CompileDepth, NestingGoesAsDeepAsTheStackAllows)
{
    const size_t deep = 5000; // ten times the former limit; the stock compiler takes it too
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"parentheses", "x = " + repeat("(", deep) + "1" + repeat(")", deep) + ";"},
        {"blocks", repeat("{", deep) + "x = 1;" + repeat("}", deep)},
        {"if statements", repeat("if(x)", deep) + "x = 1;"},
        {"prefix operators", "x = " + repeat("- ", deep) + "y;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // on a stack that takes it: compiled
        CompileRun big;
        big.source = c.source;
        compileOnThread(big, size_t(256) << 20);
        EXPECT_EQ(big.result, SGS_SUCCESS) << big.err;
        EXPECT_EQ(big.err, "");
        // on a small one: refused, not a crash
        CompileRun small;
        small.source = c.source;
        compileOnThread(small, size_t(256) << 10);
        EXPECT_EQ(small.result, SGS_ECOMP);
        EXPECT_EQ(small.err, "Error: [line 1] Max. nesting depth exceeded\n");
    }
}

// Operator chains inside brackets inside chains make a tree far deeper than the brackets: every
// pass that walks it stops where the stack runs short.
TEST(CompileDepth, ChainsInsideBracketsAreRefusedWhereTheStackRunsShort)
{
    std::string e = "a";
    for (int i = 0; i < 100; ++i)
        e = "(" + e + repeat(" + a", 1000) + ")";
    CompileRun run;
    run.source = "x = " + e + ";";
    compileOnThread(run, size_t(256) << 10);
    EXPECT_EQ(run.result, SGS_ECOMP);
    EXPECT_EQ(run.err, "Error: [line 1] Max. nesting depth exceeded\n");
}

} // namespace
