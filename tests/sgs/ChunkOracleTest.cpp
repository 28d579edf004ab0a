// Compiled chunks written by our engine, run on the stock engine's command-line VM and on ours:
// every program of tests/sgs/bytecode and of bench/sgs must print what the stock engine prints for
// its source.
// The VM is looked for beside the project (../shared/sgscript/oracle/sgsvm, or where the CMake
// setting BRIVELL_SGS_ORACLE points); without it the tests are skipped, not passed.
#include "sgs/CompileSource.h"
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tests/sgs/EngineFixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path ORACLE = SGS_ORACLE;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

Outcome runOracle(const fs::path& chunk)
{
    const fs::path errFile = chunk.string() + ".err";
    const std::string cmd = "'" + ORACLE.string() + "' '" + chunk.string() + "' 2>'" + errFile.string() + "'";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    r.status = pclose(p);
    r.err = readFile(errFile);
    return r;
}

// Compiles the program with our engine and runs the chunk on the stock VM.
Outcome runCompiled(const fs::path& source)
{
    const std::string src = readFile(source);
    sgs_Context* C = sgs_CreateEngine();
    std::vector<Brivell::sgs::CompileMessage> msgs;
    const std::string blob = Brivell::sgs::compileToChunk(C, src.data(), src.size(), "", msgs);
    sgs_DestroyEngine(C);
    Outcome r;
    if (blob.empty()) {
        for (const auto& m : msgs)
            r.err += m.text + "\n";
        return r;
    }
    const fs::path chunk = fs::temp_directory_path()
        / ("chunk-oracle-" + std::to_string(getpid()) + "-" + source.stem().string() + ".sgc");
    std::ofstream(chunk, std::ios::binary) << blob;
    r = runOracle(chunk);
    fs::remove(chunk);
    fs::remove(chunk.string() + ".err");
    return r;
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
    void SetUp() override
    {
        if (!fs::exists(ORACLE))
            GTEST_SKIP() << "the stock VM is not at " << ORACLE.string();
    }
};

TEST_P(ChunkOnStockVm, PrintsTheStoredOutput)
{
    const fs::path dir = fs::path(BRIVELL_SOURCE_DIR) / "tests/sgs/bytecode";
    Outcome r = runCompiled(dir / (GetParam() + ".sgs"));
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
    Outcome r = runCompiled(fs::path(BRIVELL_SOURCE_DIR) / "bench/sgs" / (GetParam() + ".sgs"));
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

} // namespace
