// Compiled chunks written by our engine, run on the stock engine's command-line VM and on ours:
// every program of tests/sgs/bytecode and of bench/sgs must print what the stock engine prints for
// its source.
// Without the stock VM (tests/support/StockVm.h) the tests on it are skipped, not passed.
#include "sgs/CompileSource.h"
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/sgs/EngineFixture.h"
#include "tests/support/StockVm.h"

namespace {

namespace fs = std::filesystem;
using Brivell::Testing::runOnStockVm;
using Brivell::Testing::stockVmPath;
using Brivell::Testing::StockVmRun;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compiles the program with our engine and runs the chunk on the stock VM.
StockVmRun runCompiled(const fs::path& source)
{
    const std::string src = readFile(source);
    std::vector<Brivell::sgs::CompileMessage> msgs;
    const std::string blob = Brivell::sgs::compileToChunk(src.data(), src.size(), msgs);
    StockVmRun r;
    if (blob.empty()) {
        for (const auto& m : msgs)
            r.err += m.text + "\n";
        return r;
    }
    return runOnStockVm(blob);
}

std::vector<std::string> programs(const char* dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(BRIVELL_SOURCE_DIR) / dir))
        if (e.path().extension() == ".sgs")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ChunkOnStockVm : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_STOCK_VM(); }
};

TEST_P(ChunkOnStockVm, PrintsTheStoredOutput)
{
    const fs::path dir = fs::path(BRIVELL_SOURCE_DIR) / "tests/sgs/bytecode";
    StockVmRun r = runCompiled(dir / (GetParam() + ".sgs"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, readFile(dir / (GetParam() + ".out")));
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Vectors, ChunkOnStockVm, ::testing::ValuesIn(programs("tests/sgs/bytecode")));

class BenchChunkOnStockVm : public ChunkOnStockVm { };

TEST_P(BenchChunkOnStockVm, PrintsTheExpectedChecksum)
{
    std::map<std::string, std::string> expected;
    std::istringstream lines(readFile(fs::path(BRIVELL_SOURCE_DIR) / "bench/sgs/expected.txt"));
    std::string line;
    while (std::getline(lines, line))
        if (size_t sp = line.find(' '); sp != std::string::npos)
            expected[line.substr(0, sp)] = line.substr(sp + 1);
    StockVmRun r = runCompiled(fs::path(BRIVELL_SOURCE_DIR) / "bench/sgs" / (GetParam() + ".sgs"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    for (char& c : out)
        if (c == '\n')
            c = ' ';
    EXPECT_EQ(out, expected[GetParam()]);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Bench, BenchChunkOnStockVm, ::testing::ValuesIn(programs("bench/sgs")));

class ChunkOnOurVm : public Brivell::Testing::EngineFixture,
                     public ::testing::WithParamInterface<std::string> { };

// compile_sgs, then the chunk loaded and run by our engine (the programs that look at the chunk's
// bytes included)
TEST_P(ChunkOnOurVm, PrintsTheStoredOutput)
{
    const fs::path dir = fs::path(BRIVELL_SOURCE_DIR) / "tests/sgs/bytecode";
    const std::string src = readFile(dir / (GetParam() + ".sgs"));
    char* buf = nullptr;
    size_t size = 0;
    ASSERT_EQ(sgs_Compile(C, src.data(), src.size(), &buf, &size), SGS_SUCCESS) << io.err;
    const std::string chunk(buf, size);
    sgs_Free(C, buf);
    EXPECT_GE(sgs_ExecBuffer(C, chunk.data(), chunk.size()), 0);
    EXPECT_EQ(io.out, readFile(dir / (GetParam() + ".out")));
    EXPECT_EQ(io.err, "");
}

INSTANTIATE_TEST_SUITE_P(Vectors, ChunkOnOurVm, ::testing::ValuesIn(programs("tests/sgs/bytecode")));

class SourceOnOurVm : public ChunkOnOurVm { };

// the programs run from source by our engine print what the stock engine prints for them
TEST_P(SourceOnOurVm, PrintsTheStoredOutput)
{
    const fs::path dir = fs::path(BRIVELL_SOURCE_DIR) / "tests/sgs/bytecode";
    const std::string src = readFile(dir / (GetParam() + ".sgs"));
    EXPECT_GE(sgs_ExecBuffer(C, src.data(), src.size()), 0);
    EXPECT_EQ(io.out, readFile(dir / (GetParam() + ".out")));
    EXPECT_EQ(io.err, "");
}

INSTANTIATE_TEST_SUITE_P(Vectors, SourceOnOurVm, ::testing::ValuesIn(programs("tests/sgs/bytecode")));

// A script string literal holding any bytes.
std::string literalOf(const std::string& bytes)
{
    static const char HEX[] = "0123456789abcdef";
    std::string s = "\"";
    for (unsigned char c : bytes)
        s += std::string("\\x") + HEX[c >> 4] + HEX[c & 15];
    return s + "\"";
}

// Functions and closures our engine serializes (modes 1 and 2, alone and inside containers) are
// unserialized and called by the stock engine.
TEST(SerializedOnStockVm, FunctionsUnserializeAndRun)
{
    SKIP_OR_FAIL_WITHOUT_STOCK_VM();
    struct Case {
        const char* make; // run by our engine: sets s
        const char* use; // run by the stock engine, with S the bytes of s
        const char* out;
    } cases[] = {
        {"s = serialize(function(a, b){ return a * b + 1; });", "println(unserialize(S)(3, 4));", "13\n"},
        {"s = serialize(function(x){ return x * 2; }, 1);", "println(unserialize(S, 1)(21));", "42\n"},
        {"n = 5; s = serialize(function(x) use(n){ return x + n; });", "println(unserialize(S)(1));", "6\n"},
        {"s = serialize([function(){ return \"in array\"; }, 3]);",
            "a = unserialize(S); println(a[0](), \" \", a[1]);", "in array 3\n"},
        {"s = serialize({ f = function(v){ return v $ \"!\"; } }, 1);",
            "println(unserialize(S, 1).f(\"hi\"));", "hi!\n"},
    };
    for (const Case& c : cases) {
        sgs_Context* C = sgs_CreateEngine();
        Brivell::Testing::CapturedOutput io;
        Brivell::Testing::captureOutput(C, io);
        const std::string code = std::string(c.make) + " print(s);";
        EXPECT_GE(sgs_ExecString(C, code.c_str()), 0) << io.err;
        sgs_DestroyEngine(C);
        std::string use = c.use;
        use.replace(use.find('S'), 1, literalOf(io.out));
        const StockVmRun r = runOnStockVm(use);
        EXPECT_EQ(r.out, c.out) << c.make << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.make;
    }
}

} // namespace
