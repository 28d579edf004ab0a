// Compiling without running, loading compiled code back, and refusing damaged blobs.
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sgs/CompileSource.h"
#include "sgs/Function.h"
#include "sgs/InternalCode.h"
#include "sgs/Opcodes.h"
#include "tests/sgs/EngineFixture.h"

namespace {

class Compiled : public Brivell::Testing::EngineFixture {
protected:
    std::string compile(const std::string& src)
    {
        char* buf = nullptr;
        size_t size = 0;
        EXPECT_EQ(sgs_Compile(C, src.data(), src.size(), &buf, &size), SGS_SUCCESS);
        std::string blob(buf, size);
        sgs_Free(C, buf);
        return blob;
    }
};

const char* const CLIENT_CODE
    = "class Door { function __construct(n) { this.n = n; } function open() { return \"open \" $ this.n; } }"
      "function onCreated() { var d = new Door(3); var f = function(x) use(d) { return d.open() $ x; };"
      " println(f(\"!\"), \" \", [1, 2.5, \"s\"], \" \", {k = null}); }";

TEST_F(Compiled, CompileDoesNotRunAndTheBlobRunsWhenLoaded)
{
    std::string blob = compile(CLIENT_CODE);
    EXPECT_EQ(io.out, "");
    ASSERT_GE(blob.size(), 22u);
    EXPECT_EQ(blob.substr(0, 4), std::string("SGS\0", 4));
    ASSERT_EQ(sgs_PushSGSFunctionBuf(C, blob.data(), blob.size()), SGS_SUCCESS);
    ASSERT_GE(sgs_XCall(C, 0), 0);
    sgs_PushGlobalByName(C, "onCreated");
    sgs_XCall(C, 0);
    EXPECT_EQ(io.out, "open 3! [1,2.5,s] {k=null}\n");
    EXPECT_EQ(io.err, "");
    // recompiling a loaded blob gives the same bytes
    EXPECT_EQ(compile(blob), blob);
}

TEST_F(Compiled, CompileErrorsFailWithoutOutput)
{
    char* buf = nullptr;
    size_t size = 0;
    EXPECT_EQ(sgs_Compile(C, "x = 1e5;", 8, &buf, &size), SGS_ECOMP);
    EXPECT_EQ(buf, nullptr);
    EXPECT_NE(io.err.find("Error: [line 1] Missing operators or separators"), std::string::npos);
}

TEST_F(Compiled, EveryTruncationAndCorruptionIsRefused)
{
    std::string blob;
    {
        char* buf = nullptr;
        size_t size = 0;
        ASSERT_EQ(sgs_Compile(C, CLIENT_CODE, std::strlen(CLIENT_CODE), &buf, &size), SGS_SUCCESS);
        blob.assign(buf, size);
        sgs_Free(C, buf);
    }
    int refused = 0;
    for (size_t len = 14; len < blob.size(); ++len) {
        std::string cut = blob.substr(0, len);
        int r = sgs_PushSGSFunctionBuf(C, cut.data(), cut.size());
        // shorter than 22 bytes it is no compiled code: as source text it does not compile
        EXPECT_EQ(r, len < 22 ? SGS_ECOMP : SGS_EINVAL) << "length " << len;
        refused += r == (len < 22 ? SGS_ECOMP : SGS_EINVAL);
    }
    EXPECT_EQ(refused, int(blob.size() - 14));
    // flipping bytes anywhere either loads a validated function or is refused; never crashes
    for (size_t i = 14; i < blob.size(); ++i) {
        std::string bad = blob;
        bad[i] = char(bad[i] ^ 0x5a);
        int r = sgs_PushSGSFunctionBuf(C, bad.data(), bad.size());
        if (r == SGS_SUCCESS)
            sgs_Pop(C, 1);
        else
            EXPECT_EQ(r, SGS_EINVAL);
    }
    std::string foreign = blob;
    foreign[5] = 9; // another format version: not compiled code, so source text
    EXPECT_EQ(sgs_EvalBuffer(C, foreign.data(), foreign.size()), SGS_ECOMP);
    EXPECT_NE(io.err.find("unexpected symbol"), std::string::npos);
}

TEST_F(Compiled, DumpListsEveryFunctionWithoutRunning)
{
    const std::string src = "var s = \"hi\\n\"; function twice(v) { return v * 2; } println(twice(4), s);";
    ASSERT_EQ(sgs_DumpCompiled(C, src.data(), src.size()), SGS_SUCCESS);
    std::string listing = io.out;
    EXPECT_EQ(listing.find("function <main> (<buffer>:"), 0u) << listing;
    EXPECT_NE(listing.find("function twice (<buffer>:1): 1 args"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(\"hi\\x0a\")"), std::string::npos) << listing;
    EXPECT_NE(listing.find("[line 1] Return"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("8hi"), std::string::npos) << "nothing ran";
    // compiled code lists the same functions (in the form it loads to)
    io = {};
    std::string blob = compile(src);
    ASSERT_EQ(sgs_DumpCompiled(C, blob.data(), blob.size()), SGS_SUCCESS);
    EXPECT_EQ(io.out.find("function <main> (<buffer>:"), 0u) << io.out;
    EXPECT_NE(io.out.find("function twice (<buffer>:1): 1 args"), std::string::npos) << io.out;
    EXPECT_NE(io.out.find("(\"hi\\x0a\")"), std::string::npos) << io.out;
    EXPECT_EQ(io.out.find("8hi"), std::string::npos) << "nothing ran";
    io = {};
    EXPECT_EQ(sgs_DumpCompiled(C, "x = ;", 5), SGS_ECOMP);
    EXPECT_EQ(io.out, "");
    blob[blob.size() - 1] ^= 0x55;
    blob.resize(blob.size() - 1);
    EXPECT_EQ(sgs_DumpCompiled(C, blob.data(), blob.size()), SGS_EINVAL);
    EXPECT_EQ(sgs_StackSize(C), 0);
}

// Tests and counted-loop steps read their jump offset from the Jump after them: reading the
// internal code back (thread images carry it) checks it is there, and a test's jump sense is 0 or 1.
TEST_F(Compiled, TestsAndCountedStepsNeedTheirJump)
{
    using Brivell::sgs::Op;
    const std::string src
        = "function f(n) { var s = 0; for (var i = 0; i < n; ++i) s += i; return s; } println(f(4));";
    std::vector<Brivell::sgs::CompileMessage> msgs;
    sgs_iFunc* f = Brivell::sgs::compileSource(C, src.data(), src.size(), msgs);
    ASSERT_NE(f, nullptr);
    const std::string blob = Brivell::sgs::writeInternalCode(f);
    Brivell::sgs::destroyFunction(C, f);
    auto find = [&](Op op) {
        for (size_t i = 14; i + 8 < blob.size(); ++i)
            if (uint8_t(blob[i]) == uint8_t(op) && uint8_t(blob[i + 8]) == uint8_t(Op::Jump))
                return i;
        return std::string::npos;
    };
    const size_t test = find(Op::TestLtRR), step = find(Op::CountLt);
    ASSERT_NE(test, std::string::npos);
    ASSERT_NE(step, std::string::npos);
    struct Case {
        size_t at;
        uint8_t value;
        bool loads;
    };
    for (const Case& c : {Case {test + 8, uint8_t(Op::Nop), false}, Case {step + 8, uint8_t(Op::Nop), false},
             Case {test + 2, 2, false}, Case {test + 2, 1, true}}) {
        std::string bad = blob;
        bad[c.at] = char(c.value);
        std::string error;
        sgs_iFunc* g = Brivell::sgs::readInternalCode(C, bad.data(), bad.size(), error);
        EXPECT_EQ(g != nullptr, c.loads) << c.at << " " << error;
        if (g)
            Brivell::sgs::destroyFunction(C, g);
    }
    std::string error;
    sgs_iFunc* g = Brivell::sgs::readInternalCode(C, blob.data(), blob.size(), error);
    ASSERT_NE(g, nullptr) << error;
    sgs_Variable fn;
    fn.type = SGS_VT_FUNC;
    fn.data.F = g;
    sgs_PushVariable(C, fn);
    sgs_Release(C, &fn); // the stack holds it now
    ASSERT_GE(sgs_XCall(C, 0), 0);
    EXPECT_EQ(io.out, "6\n");
}

// A call's registers (callee, arguments, results, and those checked above it before it runs in
// place) must lie within the function's: thread images carry the code the VM runs.
TEST_F(Compiled, CallRegisterRangesAreChecked)
{
    using Brivell::sgs::Op;
    const std::string src = "function f(a) { return a; } var o = {}; print(f(o));";
    std::vector<Brivell::sgs::CompileMessage> msgs;
    sgs_iFunc* f = Brivell::sgs::compileSource(C, src.data(), src.size(), msgs);
    ASSERT_NE(f, nullptr);
    const std::string blob = Brivell::sgs::writeInternalCode(f);
    Brivell::sgs::destroyFunction(C, f);
    std::string error;
    sgs_iFunc* g = Brivell::sgs::readInternalCode(C, blob.data(), blob.size(), error);
    ASSERT_NE(g, nullptr) << error;
    Brivell::sgs::destroyFunction(C, g);
    // each field of every CallPlain, in turn made too large: argument count, results, checked above
    int calls = 0, refused = 0;
    for (size_t i = 14; i + 8 <= blob.size(); ++i) {
        if (uint8_t(blob[i]) != uint8_t(Op::CallPlain) || blob[i + 3] != 0 || blob[i + 5] != 0)
            continue;
        ++calls;
        for (size_t field : {size_t(4), size_t(6), size_t(7)}) {
            std::string bad = blob;
            bad[i + field] = char(250);
            g = Brivell::sgs::readInternalCode(C, bad.data(), bad.size(), error);
            if (g)
                Brivell::sgs::destroyFunction(C, g);
            else
                refused += error == "register range out of bounds";
        }
    }
    EXPECT_GE(calls, 2);
    EXPECT_EQ(refused, 3 * calls);
}

} // namespace
