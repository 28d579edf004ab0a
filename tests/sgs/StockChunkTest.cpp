// Compiled chunks in the stock engine's format: the stock compiler's chunks run as their programs
// do, and every check of the loader refuses a damaged chunk with the stock loader's message.
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sgs/EngineFixture.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the .out file's bytes exactly as stored, so they compare byte for byte with
// the captured output.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds pairs of files with one stem: name.sgc is the chunk and name.out is the output it must
// print.
const fs::path VECTORS = fs::path(BRIVELL_SOURCE_DIR) / "tests/sgs/bytecode";

// Stems of the .sgc files, sorted so the generated test instances keep a stable order.
std::vector<std::string> vectorNames()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(VECTORS))
        if (e.path().extension() == ".sgc")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StockVector : public Brivell::Testing::EngineFixture,
                    public ::testing::WithParamInterface<std::string> { };

// Each chunk written by the stock compiler prints what the stock engine printed running its source.
TEST_P(StockVector, RunsWithTheStockOutput)
{
    const std::string name = GetParam();
    const fs::path chunk = VECTORS / (name + ".sgc");
    // The chunk file is run like any script file, and a non-negative status counts as success.
    const int r = sgs_ExecFile(C, chunk.c_str());
    EXPECT_GE(r, 0);
    EXPECT_EQ(io.out, readFile(VECTORS / (name + ".out")));
    EXPECT_EQ(io.err, "");
}

// Each instance is named by the vector's file stem, so stems must be valid test names.
INSTANTIATE_TEST_SUITE_P(Vectors, StockVector, ::testing::ValuesIn(vectorNames()),
    [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// ---- hand-made chunks ----

enum Stock : uint32_t {
    // Only the opcodes these hand-made chunks use, with their numbers in the stock format.
    NOP = 0,
    PUSH = 1,
    RET1 = 3,
    RETN = 4,
    JUMP = 5,
    JMPF = 7,
    CALL = 9,
    NFORPREP = 13,
    LOADCONST = 15,
    GETVAR = 16,
    SETVAR = 17,
    CLSRINFO = 23,
    MAKECLSR = 24,
    GETCLSR = 25,
    SET = 27,
    MCONCAT = 28,
    ADD = 34,
    COTRT = 59,
    COABORT = 61
};
// Set in a B or C operand, this selects the constant table instead of a register. K | 1 is
// constant 1, while a plain 200 is register 200.
constexpr uint32_t K = 0x100; // constant operand

// The opcode sits in bits 0-5, A at bit 6, B at bit 14 and C at bit 23, so K falls on bit 31 of a
// C operand. For example, abc(RET1, 0, 0, K | 0) = 3 | 0x100 << 23 = 0x80000003.
uint32_t abc(uint32_t op, uint32_t a, uint32_t b, uint32_t c) { return op | a << 6 | b << 14 | c << 23; }
// The offset is masked to 17 bits in two's complement at bit 6. An offset of -2 becomes 0x1fffe,
// and C stays at bit 23.
uint32_t jump(uint32_t op, uint32_t c, int off) { return op | (uint32_t(off) & 0x1ffff) << 6 | c << 23; }

// Both writers are little-endian: put16(s, 0x1234) appends 0x34 and then 0x12.
void put16(std::string& s, uint32_t v) { s.append({char(v), char(v >> 8)}); }
void put32(std::string& s, uint32_t v) { s.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); }

// One function record as bytes() lays it out. The defaults give a main function with two
// temporaries, no constants, no cells and a four-byte debug block.
struct Record {
    // When ic is nonzero it replaces code.size() both as the written instruction count and as the
    // length of the line table.
    uint32_t cc = 0, ic = 0;
    uint8_t gotThis = 0, numArgs = 0, numTmp = 2, numCells = 0, inCells = 0;
    std::string name = "<main>";
    std::string consts; // the constants' bytes
    std::vector<uint32_t> code;
    std::string debug = std::string(4, '\0');

    // Layout: 16-bit constant and instruction counts, five one-byte fields, a 16-bit 1, one 16-bit
    // line number per instruction (1, 2, ...), a 32-bit name length and the name, the constants,
    // the 32-bit instructions, then debug. okRecord comes to 11 + 4 + 10 + 7 + 8 + 4 = 44 bytes.
    std::string bytes() const
    {
        std::string s;
        put16(s, cc);
        put16(s, ic ? ic : uint32_t(code.size()));
        s += char(gotThis);
        s += char(numArgs);
        s += char(numTmp);
        s += char(numCells);
        s += char(inCells);
        put16(s, 1);
        for (size_t i = 0; i < (ic ? ic : code.size()); ++i)
            put16(s, uint32_t(i + 1));
        put32(s, uint32_t(name.size()));
        s += name;
        s += consts;
        for (uint32_t w : code)
            put32(s, w);
        s += debug;
        return s;
    }
};

// A string constant is type byte 4, a 32-bit length and the bytes, so stringConst("ok") takes 7
// bytes.
std::string stringConst(const std::string& v)
{
    std::string s(1, '\4');
    put32(s, uint32_t(v.size()));
    return s + v;
}
// An int constant is type byte 2 followed by the 64-bit value as two little-endian halves, low
// half first.
std::string intConst(int64_t v)
{
    std::string s(1, '\2');
    put32(s, uint32_t(v));
    put32(s, uint32_t(uint64_t(v) >> 32));
    return s;
}

// A fixed 10-byte header and then a 32-bit size that counts the whole chunk, header and size field
// included. okRecord's 44 bytes therefore declare 58.
std::string chunk(const std::string& record)
{
    std::string s("SGS\0\1\4\1\x8\x8\1", 10);
    put32(s, uint32_t(14 + record.size()));
    return s + record;
}

// `return "ok";`
Record okRecord()
{
    Record r;
    r.cc = 1;
    r.consts = stringConst("ok");
    r.code = {abc(RET1, 0, 0, K | 0), abc(RETN, 0, 0, 0)};
    return r;
}

class StockChunk : public Brivell::Testing::EngineFixture {
protected:
    // The chunk's first result as text, or the loader's message.
    std::string run(const std::string& blob)
    {
        // io is reset so that the returned message belongs to this blob only. A positive r leaves
        // r results on the stack with the first at -r, and popping them keeps the stack empty for
        // the next run.
        io = {};
        const int r = sgs_EvalBuffer(C, blob.data(), blob.size());
        if (r < 0) {
            EXPECT_EQ(r, SGS_EINVAL) << io.err;
            return io.err;
        }
        std::string out = r > 0 ? sgs_ToString(C, -r) : "(nothing)";
        sgs_Pop(C, r);
        return out;
    }
};

TEST_F(StockChunk, AHandMadeChunkRuns) { EXPECT_EQ(run(chunk(okRecord().bytes())), "ok"); }

// Every check of the stock loader, in its order, with its message.
TEST_F(StockChunk, DamagedChunksAreRefusedWithTheStockMessages)
{
    const std::string good = chunk(okRecord().bytes());
    // Rewrites the declared size at offset 10 to the blob's real length, so a truncated record
    // passes the size check and reaches the later check under test.
    auto withSize = [](std::string s) {
        const uint32_t n = uint32_t(s.size());
        std::memcpy(s.data() + 10, &n, 4);
        return s;
    };
    // Keeps the 14 bytes of header and size plus the first keep bytes of okRecord's record.
    auto cutRecord = [&](size_t keep) { return withSize(good.substr(0, 14 + keep)); };
    struct Case {
        const char* what;
        std::string blob;
        const char* message;
    };
    std::vector<Case> cases;
    // Without withSize, a byte too few or too many fails the very first check on the declared
    // size.
    cases.push_back(
        {"one byte short", good.substr(0, good.size() - 1), "data error (fn. data size mismatch)"});
    cases.push_back({"one byte extra", good + '\0', "data error (fn. data size mismatch)"});
    {
        std::string be = good;
        be[9] = 0;
        cases.push_back({"big-endian flag", be, "data error (fn. data size mismatch)"});
    }
    // 14 + 8 bytes: the record is shorter than its 11 fixed bytes.
    cases.push_back({"22 bytes", cutRecord(8), "data error (expected fn. data)"});
    {
        Record many = okRecord();
        many.cc = 200; // more constants than bytes left
        cases.push_back(
            {"constant count beyond the data", chunk(many.bytes()), "data error (expected fn. data)"});
    }
    {
        // One instruction means 11 fixed bytes plus a 2-byte line table. Keeping 12 bytes stops
        // one byte into the line table.
        Record lines; // 12 record bytes: passes the first check, not the line table
        lines.code = {abc(RETN, 0, 0, 0)};
        cases.push_back(
            {"cut in the line numbers", withSize(good.substr(0, 14) + lines.bytes().substr(0, 12)),
                "data error (expected fn. line numbers)"});
    }
    // 11 fixed bytes plus the 4-byte line table of two instructions, then 2 of the 4 name-length
    // bytes.
    cases.push_back({"cut in the name length", cutRecord(11 + 4 + 2), "data error (expected fn. name)"});
    // The full name length is kept, then only 3 of the 6 bytes of "<main>".
    cases.push_back({"cut in the name", cutRecord(11 + 4 + 4 + 3), "data error (expected fn. name)"});
    // A record that declares one constant, whose bytes are exactly consts, with no instructions
    // and no debug block. Whatever follows those bytes is therefore the end of the data.
    auto constCase = [&](const char* what, const std::string& consts, const char* message) {
        Record c;
        c.cc = 1;
        c.consts = consts;
        c.code = {};
        c.debug = "";
        cases.push_back({what, withSize(chunk(c.bytes())), message});
    };
    constCase("no constant type", "", "data error (expected type)");
    constCase("bool without its byte", "\1", "data error (expected value)");
    // Type 2 followed by 3 of the 8 value bytes.
    constCase("int cut short", std::string("\2\1\2\3", 4), "data error (expected value)");
    constCase("real cut short", std::string("\3\1", 2), "data error (expected value)");
    constCase("string length cut short", std::string("\4\1\0", 3), "data error (expected string length)");
    // A length of 5 with only 2 bytes behind it.
    constCase("string bytes missing", std::string("\4\5\0\0\0ab", 7), "data error (expected string bytes)");
    // A length of 0xffffffff is refused as missing string bytes.
    constCase(
        "negative string length", std::string("\4\xff\xff\xff\xff", 5), "data error (expected string bytes)");
    constCase("C function constant", "\6", "invalid variable type found");
    constCase("object constant", "\7", "invalid variable type found");
    constCase("nested function cut short", "\5", "data error (expected fn. data)");
    {
        Record c = okRecord();
        c.debug = "";
        std::string b = c.bytes();
        // With debug empty, the last 4 bytes are an instruction. Dropping 5 leaves the instruction
        // words short.
        b.resize(b.size() - 5); // into the last instruction
        cases.push_back({"cut in the instructions", chunk(b), "data error (expected fn. instructions)"});
        cases.push_back({"no debug info", chunk(c.bytes()), "data error (expected fn. debug variable info)"});
        c.debug = std::string("\2\0\0\0", 4);
        cases.push_back(
            {"debug info size 2", chunk(c.bytes()), "data error (expected fn. debug variable info)"});
        c.debug = std::string("\x10\0\0\0abcd", 8);
        cases.push_back({"debug info beyond the data", chunk(c.bytes()),
            "data error (expected fn. debug variable info)"});
    }
    // the further checks of a safe loader
    auto recordCase = [&](const char* what, Record rec, const char* message) {
        cases.push_back({what, chunk(rec.bytes()), message});
    };
    // Keeps okRecord's single constant "ok" and no cells, so each code list below is judged
    // against that record.
    auto codeCase = [&](const char* what, std::vector<uint32_t> code) {
        Record c = okRecord();
        c.code = std::move(code);
        recordCase(what, c, "data error (expected fn. instructions)");
    };
    {
        Record c = okRecord();
        c.gotThis = 2;
        recordCase("this flag 2", c, "data error (expected fn. data)");
        c = okRecord();
        // 200 arguments plus 56 temporaries makes 256 registers.
        c.numArgs = 200;
        c.numTmp = 56;
        recordCase("256 registers", c, "data error (expected fn. data)");
        c = okRecord();
        c.numCells = 1;
        c.inCells = 2;
        recordCase("more captured cells than cells", c, "data error (expected fn. data)");
        // functions nested 70 deep
        std::string rec = okRecord().bytes();
        // Each outer record keeps its own "ok" constant and wraps the previous record as a
        // function constant of type 5. That gives 71 levels with the innermost.
        for (int i = 0; i < 70; ++i) {
            Record outer = okRecord();
            outer.cc = 2;
            outer.consts += "\5" + rec;
            rec = outer.bytes();
        }
        cases.push_back({"nested 70 deep", chunk(rec), "data error (expected fn. data)"});
    }
    // The bare word 63 is opcode 63 with all operands zero.
    codeCase("opcode 63", {63, abc(RETN, 0, 0, 0)});
    codeCase("constant operand past the constants", {abc(RET1, 0, 0, K | 1)});
    codeCase("LOADCONST past the constants", {uint32_t(LOADCONST) | 1u << 6 | 0u << 23});
    // okRecord has no cells, so cell 0 is already out of range.
    codeCase("cell past the cells", {abc(GETCLSR, 0, 0, 0), abc(RETN, 0, 0, 0)});
    // From the first of two instructions, a jump of 2 lands past the end.
    codeCase("jump past the end", {jump(JUMP, 0, 2), abc(RETN, 0, 0, 0)});
    codeCase("jump before the start", {jump(JUMP, 0, -2), abc(RETN, 0, 0, 0)});
    codeCase("COABORT range before the start", {jump(COABORT, K | 0, -3), abc(RETN, 0, 0, 0)});
    {
        // a race of any width loads, but the aborts' scans together are bounded
        std::vector<uint32_t> code(600, abc(COTRT, 0, K | 0, 0));
        for (int i = 0; i < 500; ++i)
            code.push_back(jump(COABORT, K | 0, -int(code.size()) - 2)); // scans all 600 thread tests
        codeCase("COABORTs scanning 300000 thread tests", code);
    }
    codeCase("MAKECLSR without its cell list", {abc(MAKECLSR, 0, K | 0, 2), abc(RETN, 0, 0, 0)});
    codeCase("MAKECLSR of a string", {abc(MAKECLSR, 0, K | 0, 0), abc(RETN, 0, 0, 0)});
    codeCase("CALL with `this` past its last register", {abc(CALL, 0, 0x100 | 3, 3), abc(RETN, 0, 0, 0)});
    codeCase("numeric for past the registers", {jump(NFORPREP, 253, 0), abc(RETN, 0, 0, 0)});
    // Only one value is pushed before MCONCAT asks for 2.
    codeCase("MCONCAT of more than was pushed", {abc(PUSH, 0, K | 0, 0), abc(MCONCAT, 0, 2, 0)});
    codeCase("RETN of more than was pushed", {abc(PUSH, 0, K | 0, 0), abc(RETN, 2, 0, 0)});
    // JMPF can skip the PUSH, so RETN 1 is reached by one path with a push and one path without.
    codeCase(
        "pushes differing where paths meet", {jump(JMPF, 0, 1), abc(PUSH, 0, K | 0, 0), abc(RETN, 1, 0, 0)});

    // Every refusal must use the same wrapper text, with the check's own message inside the
    // parentheses.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.blob), "Error: Failed to read bytecode file (" + std::string(c.message) + ")\n")
            << c.what;
}

// What the stock compiler writes or a stock loader accepts is not refused.
TEST_F(StockChunk, ToleratedForms)
{
    const std::string good = chunk(okRecord().bytes());
    std::string flags = good;
    flags[9] = char(0xf1);
    EXPECT_EQ(run(flags), "ok") << "flag bits other than 0";
    // The declared size is raised to cover "junk", so the extra bytes sit inside the chunk and are
    // ignored.
    std::string padded = good + "junk";
    const uint32_t n = uint32_t(padded.size());
    std::memcpy(padded.data() + 10, &n, 4);
    EXPECT_EQ(run(padded), "ok") << "trailing bytes inside the declared size";
    Record r = okRecord();
    r.debug = std::string("\x0a\0\0\0\0\0\0\0\0\0", 10);
    EXPECT_EQ(run(chunk(r.bytes())), "ok") << "debug info";
    // a register past the declared count (a stock compiler fault writes one) starts null
    r = okRecord();
    r.cc = 2;
    r.consts += intConst(40);
    // Register 1 is set from constant 1 (40), then RET1 reads register 200 of a frame that
    // declares only 2, which yields null.
    r.code = {abc(SET, 1, K | 1, 0), abc(RET1, 0, 0, 200), abc(NOP, 0, 0, 0)};
    EXPECT_EQ(run(chunk(r.bytes())), "null") << "register 200 of 2";
    // unreachable code, CLSRINFO and NOP anywhere, running past the end
    r = okRecord();
    // The JUMP skips the MCONCAT of 9 unpushed values. Execution then runs off the end with no
    // RETN, so nothing is returned.
    r.code = {abc(CLSRINFO, 0, 0, 0), jump(JUMP, 0, 1), abc(MCONCAT, 0, 9, 0), abc(NOP, 0, 0, 0)};
    EXPECT_EQ(run(chunk(r.bytes())), "(nothing)");
    // a global named by a register (constants past 255 are loaded first)
    r = okRecord();
    r.cc = 2;
    r.consts = stringConst("print") + stringConst("hi");
    // The bare LOADCONST word has all operands zero. GETVAR then reads the global named by
    // register 0 into register 1, and print outputs "hi" with no newline.
    r.code = {LOADCONST, abc(GETVAR, 1, 0, 0), abc(SET, 2, K | 1, 0), abc(CALL, 0, 1, 2), abc(RETN, 0, 0, 0)};
    EXPECT_EQ(run(chunk(r.bytes())), "(nothing)");
    EXPECT_EQ(io.out, "hi");
    // a call whose callee is in a parameter's register and its `this` in a temporary (the stock
    // compiler's decltree constructors), its two results written back over both
    Record pair; // return this, 5;
    pair.name = "pair";
    pair.gotThis = 1;
    pair.cc = 1;
    pair.consts = intConst(5);
    pair.code = {abc(PUSH, 0, 0, 0), abc(PUSH, 0, K | 0, 0), abc(RETN, 2, 0, 0)};
    r = okRecord();
    r.gotThis = 1;
    r.numArgs = 1;
    r.cc = 2;
    r.consts = '\5' + pair.bytes() + stringConst("me");
    // After the CALL, register 1 holds this ("me") and register 2 holds 5, both written over the
    // callee's and this's registers. Concatenating the two pushes gives "me5".
    r.code = {abc(SET, 1, K | 0, 0), abc(SET, 2, K | 1, 0), abc(CALL, 2, 0x100 | 1, 2), abc(PUSH, 0, 1, 0),
        abc(PUSH, 0, 2, 0), abc(MCONCAT, 3, 2, 0), abc(RET1, 0, 0, 3)};
    EXPECT_EQ(run(chunk(r.bytes())), "me5") << "a call across the parameters' end";
}

// Nested calls made in place: a callee whose window ends below its caller's leaves the caller's
// higher registers to the next callee, which must release what they hold (a lost reference shows
// under the leak checker).
TEST_F(StockChunk, NestedInPlaceCallsReleaseTheRegistersTheyCover)
{
    // A function constant is type byte 5 followed by a full record.
    auto funcConst = [](const Record& r) { return '\5' + r.bytes(); };
    Record inner;
    inner.name = "inner";
    inner.code = {abc(RETN, 0, 0, 0)};
    Record held; // returns a function only its constants and the caller's register hold
    held.name = "held";
    held.cc = 1;
    held.consts = funcConst(inner);
    held.code = {abc(RET1, 0, 0, K | 0), abc(RETN, 0, 0, 0)};
    Record big;
    big.name = "big";
    big.numTmp = 8;
    // Register 6 is never written, so whatever big finds there comes from the frame layout it
    // inherits.
    big.code = {abc(RET1, 0, 0, 6), abc(RETN, 0, 0, 0)}; // a register read before it is written
    Record small;
    small.name = "small";
    small.numTmp = 1;
    small.cc = 1;
    small.consts = stringConst("big");
    small.code = {abc(GETVAR, 0, K | 0, 0), abc(CALL, 1, 0, 0), abc(RET1, 0, 0, 0), abc(RETN, 0, 0, 0)};
    Record top;
    top.numTmp = 6;
    top.cc = 5;
    top.consts
        = stringConst("big") + funcConst(big) + stringConst("held") + funcConst(held) + funcConst(small);
    // top stores big and held as globals, calls held so that the returned inner function is left
    // in a register, then calls small from register 0. small in turn calls big in place.
    top.code = {abc(SETVAR, 0, K | 0, K | 1), abc(SETVAR, 0, K | 2, K | 3), abc(GETVAR, 4, K | 2, 0),
        abc(CALL, 1, 4, 4), abc(SET, 0, K | 4, 0), abc(CALL, 1, 0, 0), abc(RET1, 0, 0, 0),
        abc(RETN, 0, 0, 0)};
    // null shows that big's unwritten register does not expose the function left behind by held's
    // call.
    EXPECT_EQ(run(chunk(top.bytes())), "null");
}

// A buffer with the magic but another version, or too short to be a chunk, is source text.
TEST_F(StockChunk, UnrecognisedBuffersAreSource)
{
    std::string other = chunk(okRecord().bytes());
    // Byte 6 is changed, so the magic matches but the chunk is no longer recognised, and the
    // buffer is compiled as source text.
    other[6] = 2;
    io = {};
    EXPECT_EQ(sgs_EvalBuffer(C, other.data(), other.size()), SGS_ECOMP);
    EXPECT_NE(io.err.find("[line 1], unexpected symbol: "), std::string::npos) << io.err;
    // 21 bytes are too short for a chunk, so they are also compiled as source.
    const std::string shortOne = chunk(okRecord().bytes()).substr(0, 21);
    io = {};
    EXPECT_EQ(sgs_EvalBuffer(C, shortOne.data(), shortOne.size()), SGS_ECOMP);
}

// Loaded code is written out again as it came; functions in serialized values load with the
// unserializer's messages.
TEST_F(StockChunk, SerializedFunctions)
{
    const std::string blob = chunk(okRecord().bytes());
    char* out = nullptr;
    size_t size = 0;
    // Compiling an already compiled chunk must give back the same bytes.
    ASSERT_EQ(sgs_Compile(C, blob.data(), blob.size(), &out, &size), SGS_SUCCESS);
    EXPECT_EQ(std::string(out, size), blob);
    sgs_Free(C, out);
    // compile_sgs does the same, and lists a damaged chunk's message
    sgs_Variable v;
    sgs_InitStringBuf(C, &v, blob.data(), sgs_SizeVal(blob.size()));
    sgs_SetGlobalByName(C, "blob", v);
    // v can be released once the global holds the string.
    sgs_Release(C, &v);
    io = {};
    sgs_ExecString(C,
        "(c, e) = compile_sgs(blob); print(c === blob, e.size, ' ');"
        "(c, e) = compile_sgs(blob $ 'x'); print(c, ' ', e[0].msg);");
    // The first print gives true, 0 errors and a space. The chunk with an extra 'x' byte fails the
    // size check, so c is null and e[0].msg carries the loader's message.
    EXPECT_EQ(io.out, "true0 null Failed to read bytecode file (data error (fn. data size mismatch))");

    auto unserialize = [&](const std::string& payload) {
        // Wraps the payload in a serialized function: "P\5", a 32-bit length, the payload, then
        // "R" and a 32-bit 0.
        std::string data = "P\5";
        put32(data, uint32_t(payload.size()));
        data += payload + "R";
        put32(data, 0);
        io = {};
        sgs_PushStringBuf(C, data.data(), sgs_SizeVal(data.size()));
        // Calling the unserialized function with no arguments must give exactly one result. On any
        // failure the warning text is returned instead.
        const bool ok = sgs_UnserializeExt(C, sgs_StackItem(C, -1), 2) && sgs_XCall(C, 0) == 1; // runs it
        std::string result = ok ? sgs_ToString(C, -1) : io.err;
        // Clearing the stack keeps each unserialize call independent of the one before.
        sgs_SetStackSize(C, 0);
        return result;
    };
    EXPECT_EQ(unserialize(blob), "ok");
    // Source text is not a chunk and is refused as incomplete data.
    EXPECT_EQ(unserialize("return 5;"), "Warning: failed to unserialize function: incomplete data\n");
    EXPECT_EQ(unserialize(blob.substr(0, blob.size() - 1)),
        "Warning: failed to unserialize function: data error (fn. data size mismatch)\n");
}

} // namespace
