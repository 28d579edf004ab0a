// What the compiled-chunk format cannot hold fails the compilation with a message instead of
// writing a count or an offset that wrapped, whether the source is to be written out or run.
#include "sgs/CompileSource.h"
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include "tests/sgs/EngineFixture.h"

namespace {

// Joins n copies of piece with sep between them, for example repeat("1", 3, ",") gives "1,1,1";
// with n of zero the result is empty.
std::string repeat(const std::string& piece, int n, const std::string& sep = "")
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? sep : "") + piece;
    return out;
}

// Each item is prefix, then its index from 0 to n - 1, then suffix, for example numbered("a", 3,
// "", ",") gives "a0,a1,a2", so every generated name or constant differs from the others.
std::string numbered(const std::string& prefix, int n, const std::string& suffix, const std::string& sep)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? sep : "") + prefix + std::to_string(i) + suffix;
    return out;
}

// The message only has to occur somewhere in the output, so it may be a prefix of the full text,
// as with the "&& jump" case.
struct LimitCase {
    std::string name;
    std::string source;
    std::string message;
};

TEST(ChunkLimits, ExceededLimitsFailTheCompilation)
{
    // Each source passes one limit by a margin. The second test uses the same shapes just under
    // it: 300 against 250 locals, 33000 against 32000 statements in the if body, 65600 against
    // 65000 constants, 600 against 511 concatenation operands, 300 against 255 returned values,
    // and 256 against 255 nested brackets.
    const LimitCase cases[] = {
        {"registers", "function f(){ " + numbered("var a", 300, " = 1;", " ") + " }",
            "Max. register count exceeded"},
        {"instructions", "x = 0;\n" + repeat("x = 1;", 70000), "Max. instruction count exceeded"},
        {"if jump", "c = 1; if (c) {\n" + repeat("c = 2;", 33000) + "\n}",
            "Max. jump limit exceeded @ if/else; reduce size of construct"},
        {"while jump", "c = 1; while (c) {\n" + repeat("c = 2;", 33000) + "\n}",
            "Max. jump limit exceeded @ while; reduce size of loop"},
        {"&& jump", "c = 1; d = c && [" + repeat("1", 33000, ",") + "];", "Max. jump limit exceeded @"},
        {"constants", numbered("x = ", 65600, ";", " "), "Maximum number of constants exceeded"},
        {"concatenation", "x = 1; s = " + repeat("x", 600, " $ ") + ";", "Max. concatenation count exceeded"},
        {"returned values", "function f(){ return " + repeat("1", 300, ",") + "; }",
            "Max. returned value count exceeded"},
        {"call arguments", "f(" + repeat("1", 256, ",") + ");", "Max. register count exceeded"},
        {"call results", "(" + numbered("a", 256, "", ",") + ") = f();", "Max. register count exceeded"},
        {"array nesting", "x = " + repeat("[", 256) + repeat("]", 256) + ";", "Max. register count exceeded"},
        {"closure cells",
            "function f(){ " + numbered("var v", 256, " = 1;", " ") + " return function() use("
                + numbered("v", 256, "", ",") + "){}; }",
            "[line -1] Max. closure count exceeded"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Brivell::sgs::CompileMessage> msgs;
        const std::string blob = Brivell::sgs::compileToChunk(c.source.data(), c.source.size(), msgs);
        // An empty blob is how compileToChunk reports failure; its reasons arrive only through
        // msgs.
        EXPECT_TRUE(blob.empty());
        std::string all;
        // Every message is joined before searching, so the expected text may come from any of
        // them, and a failed check prints them all.
        for (const auto& m : msgs)
            all += m.text + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        // source runs what its chunk holds: past the limits it does not run either
        sgs_Context* C = sgs_CreateEngine();
        Brivell::Testing::CapturedOutput io;
        Brivell::Testing::captureOutput(C, io);
        // Running from source must fail at compile time with the same message, not execute.
        EXPECT_EQ(sgs_ExecBuffer(C, c.source.data(), c.source.size()), SGS_ECOMP);
        EXPECT_NE(io.err.find(c.message), std::string::npos) << io.err;
        sgs_DestroyEngine(C);
    }
}

TEST(ChunkLimits, ProgramsJustInsideTheLimitsCompile)
{
    const std::string sources[] = {
        "function f(){ " + numbered("var a", 250, " = 1;", " ") + " }",
        "c = 1; if (c) {\n" + repeat("c = 2;", 32000) + "\n}",
        numbered("x = ", 65000, ";", " "),
        "x = 1; s = " + repeat("x", 511, " $ ") + ";",
        "function f(){ return " + repeat("1", 255, ",") + "; }",
        "x = " + repeat("[", 255) + repeat("]", 255) + ";",
        // the nodes of a decltree take no register each
        "class B {} decltree T : B {" + numbered("n", 300, " { a = 1; }", " ") + "}",
    };
    for (const std::string& src : sources) {
        std::vector<Brivell::sgs::CompileMessage> msgs;
        // On failure, only the first message is shown as the reason.
        EXPECT_FALSE(Brivell::sgs::compileToChunk(src.data(), src.size(), msgs).empty())
            << (msgs.empty() ? "" : msgs[0].text);
    }
}

} // namespace
