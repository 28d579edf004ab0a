// Generated programs (tests/sgs/ProgramGenerator.h) run four ways: the source on the stock VM, the
// source on ours, our compiled chunk on the stock VM and the stock compiled chunk on ours; every way
// must print what the stock VM printed for the source, on standard output and on the error output.
// Damaged programs are compiled by compile_sgs on both engines and their messages compared.
// Without the stock VM (tests/support/StockVm.h) the test is skipped, not passed.
//
// A longer campaign (tests/README.md):
//   BRIVELL_SGS_DIFF_SEEDS=first,count  the seeds to run (default: the fixed batch below)
//   BRIVELL_SGS_DIFF_SWITCHES=a,b|all    generator switches to turn on (ProgramGenerator.h)
//   BRIVELL_SGS_DIFF_JOBS=n             worker processes (default 2)
//   BRIVELL_SGS_DIFF_KEEP=dir           where each differing program is written as seed-N.sgs
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "sgs/sgscript.h"
#include "tests/sgs/ProgramGenerator.h"
#include "tests/support/StockVm.h"

namespace {

namespace fs = std::filesystem;
using Brivell::Testing::GeneratedProgram;
using Brivell::Testing::GeneratorSwitches;

constexpr uint64_t FIRST_SEED = 1;
constexpr uint64_t SEED_COUNT = 300;
// no generated program runs this long; a way that does is reported as hung
constexpr unsigned TIME_LIMIT_SECONDS = 20;
constexpr const char* PROGRAM = "prog.sgs";

struct Output {
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Runs the stock VM in dir with the arguments (plain file names), under a time limit.
Output runStock(const fs::path& dir, const std::string& arguments)
{
    std::string cmd = "cd '";
    cmd.append(dir.string()).append("' && timeout ").append(std::to_string(TIME_LIMIT_SECONDS)).append(" '");
    cmd.append(Brivell::Testing::stockVmPath().string()).append("' ").append(arguments);
    cmd.append(" >stdout.txt 2>stderr.txt");
    const int status = std::system(cmd.c_str());
    Output o {readFile(dir / "stdout.txt"), readFile(dir / "stderr.txt")};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 124)
        o.err += "[stopped after " + std::to_string(TIME_LIMIT_SECONDS) + " s]\n";
    else if (WIFEXITED(status) && WEXITSTATUS(status) > 128)
        o.err += "[ended by signal " + std::to_string(WEXITSTATUS(status) - 128) + "]\n";
    return o;
}

// Runs dir/prog.sgs on our engine as our command-line runner does (every library loaded), in this
// process: a worker that crashes or hangs (TIME_LIMIT_SECONDS) is reported with its seed.
Output runOurs(const fs::path& dir)
{
    Output o;
    const auto append = [](void* to, sgs_Context*, const void* p, size_t n) {
        static_cast<std::string*>(to)->append(static_cast<const char*>(p), n);
    };
    sgs_Context* C = sgs_CreateEngine();
    sgs_SetOutputFunc(C, append, &o.out);
    sgs_SetErrOutputFunc(C, append, &o.err);
    for (auto* loader :
        {sgs_LoadLib_Fmt, sgs_LoadLib_Math, sgs_LoadLib_RE, sgs_LoadLib_String, sgs_json_module_entry_point})
        loader(C);
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    alarm(TIME_LIMIT_SECONDS);
    sgs_ExecFile(C, PROGRAM);
    sgs_DestroyEngine(C);
    alarm(0);
    fs::current_path(back);
    return o;
}

// A script string literal holding any bytes.
std::string literalOf(std::string_view bytes)
{
    static const char HEX[] = "0123456789abcdef";
    std::string s = "\"";
    for (unsigned char c : bytes)
        s += std::string("\\x") + HEX[c >> 4] + HEX[c & 15];
    return s + "\"";
}

// A "[L<n>]" tag in a message names a line of the engine's own source: no two engines share it.
std::string withoutSourceLines(const std::string& line)
{
    static const std::regex tag(R"(\[L[0-9]+\])");
    return std::regex_replace(line, tag, "[L]");
}

// the first line where two outputs differ, with that line of each
std::string firstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream a(expected), b(actual);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool moreA = bool(std::getline(a, la)), moreB = bool(std::getline(b, lb));
        if (!moreA && !moreB)
            return "";
        if (!moreA || !moreB || withoutSourceLines(la) != withoutSourceLines(lb))
            return "line " + std::to_string(n) + "\n    stock: " + (moreA ? la : "(end)")
                + "\n    ours:  " + (moreB ? lb : "(end)");
    }
}

struct Campaign {
    uint64_t first = FIRST_SEED;
    uint64_t count = SEED_COUNT;
    unsigned jobs = 2;
    GeneratorSwitches switches;
    fs::path keep;
};

Campaign campaignFromEnvironment()
{
    Campaign c;
    if (const char* seeds = std::getenv("BRIVELL_SGS_DIFF_SEEDS")) {
        c.first = std::strtoull(seeds, nullptr, 10);
        if (const char* comma = std::strchr(seeds, ','))
            c.count = std::strtoull(comma + 1, nullptr, 10);
    }
    if (const char* list = std::getenv("BRIVELL_SGS_DIFF_SWITCHES")) {
        std::istringstream names(list);
        std::string name;
        while (std::getline(names, name, ','))
            if (name == "all")
                for (const std::string& n : Brivell::Testing::generatorSwitchNames())
                    Brivell::Testing::setGeneratorSwitch(c.switches, n);
            else if (!Brivell::Testing::setGeneratorSwitch(c.switches, name))
                ADD_FAILURE() << "no generator switch named " << name;
    }
    if (const char* jobs = std::getenv("BRIVELL_SGS_DIFF_JOBS"))
        c.jobs = std::max(1u, unsigned(std::strtoul(jobs, nullptr, 10)));
    if (const char* keep = std::getenv("BRIVELL_SGS_DIFF_KEEP"))
        c.keep = keep;
    return c;
}

// The differences of one program, empty when every way printed what the stock VM printed. work
// holds src/ (with compile.sgs), ours/ and stock/; compiler is our engine kept for compiling.
std::string differences(const GeneratedProgram& program, const GeneratorSwitches& switches,
    const fs::path& work, sgs_Context* compiler)
{
    std::string report;
    const auto compare = [&](const char* way, const Output& stock, const Output& ours) {
        if (std::string d = firstDifference(stock.out, ours.out); !d.empty())
            report += std::string("  ") + way + ", standard output, " + d + "\n";
        if (std::string d = firstDifference(stock.err, ours.err); !d.empty())
            report += std::string("  ") + way + ", error output, " + d + "\n";
    };
    const fs::path src = work / "src", ourChunk = work / "ours", stockChunk = work / "stock";
    if (program.malformed) {
        // compiled only: a damaged loop may never end
        const std::string driver = "(b, e) = compile_sgs(" + literalOf(program.source)
            + ");\nforeach (m : e) println(m.type, \" \", m.msg);\nprintln(typeof(b));\n";
        writeFile(src / PROGRAM, driver);
        Output stock = runStock(src, PROGRAM), ours = runOurs(src);
        if (!switches.compileMessages || (program.cutShort && !switches.endOfCodeMessages)) {
            // whether it compiled (the last line) and the error output
            stock.out = stock.out.substr(stock.out.rfind('\n', stock.out.size() - 2) + 1);
            ours.out = ours.out.substr(ours.out.rfind('\n', ours.out.size() - 2) + 1);
        }
        compare("compile_sgs", stock, ours);
        return report;
    }
    writeFile(src / PROGRAM, program.source);
    const Output stock = runStock(src, PROGRAM);
    compare("source on ours", stock, runOurs(src));

    fs::remove(stockChunk / PROGRAM);
    runStock(src, "-p compile.sgs prog.sgs ../stock/prog.sgs");
    const bool stockCompiled = fs::exists(stockChunk / PROGRAM);
    char* buf = nullptr;
    size_t size = 0;
    const bool ourCompiled
        = sgs_Compile(compiler, program.source.data(), program.source.size(), &buf, &size) == SGS_SUCCESS;
    if (ourCompiled) {
        writeFile(ourChunk / PROGRAM, std::string_view(buf, size));
        sgs_Free(compiler, buf);
    }
    if (stockCompiled != ourCompiled)
        report += std::string("  the program compiles to a chunk on ") + (stockCompiled ? "stock" : "ours")
            + " only\n";
    if (stockCompiled)
        compare("stock chunk on ours", stock, runOurs(stockChunk));
    if (ourCompiled)
        compare("our chunk on stock", stock, runStock(ourChunk, PROGRAM));
    return report;
}

// One worker process: the seeds first + k*jobs + worker. It writes the report of each differing
// seed to results/seed-N.txt and the seed it is at to current-W.txt (found there if it crashes).
void runWorker(const Campaign& campaign, const fs::path& work, unsigned worker, unsigned jobs)
{
    const fs::path dir = work / ("w" + std::to_string(worker));
    for (const char* sub : {"src", "ours", "stock"})
        fs::create_directories(dir / sub);
    writeFile(dir / "src/compile.sgs",
        "include \"io\"; (b, e) = compile_sgs(io_file_read(argv[1])); if (b !== null) io_file_write(argv[2], "
        "b);");
    sgs_Context* compiler = sgs_CreateEngine();
    for (uint64_t seed = campaign.first + worker; seed < campaign.first + campaign.count; seed += jobs) {
        writeFile(work / ("current-" + std::to_string(worker) + ".txt"), std::to_string(seed));
        const GeneratedProgram program = Brivell::Testing::generateProgram(seed, campaign.switches);
        const std::string report = differences(program, campaign.switches, dir, compiler);
        if (!report.empty())
            writeFile(work / "results" / ("seed-" + std::to_string(seed) + ".txt"), report);
    }
    sgs_DestroyEngine(compiler);
}

TEST(Differential, GeneratedProgramsRunAsOnTheStockEngine)
{
    SKIP_OR_FAIL_WITHOUT_STOCK_VM();
    const Campaign campaign = campaignFromEnvironment();
    const fs::path work = fs::temp_directory_path() / ("sgs-differential-" + std::to_string(getpid()));
    fs::create_directories(work / "results");
    if (!campaign.keep.empty())
        fs::create_directories(campaign.keep);

    std::vector<pid_t> workers;
    for (unsigned w = 0; w < campaign.jobs; ++w) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            runWorker(campaign, work, w, campaign.jobs);
            std::fflush(nullptr);
            _exit(0);
        }
        workers.push_back(pid);
    }
    for (unsigned w = 0; w < workers.size(); ++w) {
        int status = 0;
        waitpid(workers[w], &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            continue;
        const std::string seed = readFile(work / ("current-" + std::to_string(w) + ".txt"));
        ADD_FAILURE() << "a worker stopped abnormally (status " << status << ") at seed " << seed;
        if (!campaign.keep.empty() && !seed.empty())
            writeFile(campaign.keep / ("seed-" + seed + ".sgs"),
                Brivell::Testing::generateProgram(std::stoull(seed), campaign.switches).source);
    }

    std::vector<uint64_t> failed;
    for (uint64_t seed = campaign.first; seed < campaign.first + campaign.count; ++seed) {
        const fs::path result = work / "results" / ("seed-" + std::to_string(seed) + ".txt");
        if (!fs::exists(result))
            continue;
        failed.push_back(seed);
        const GeneratedProgram program = Brivell::Testing::generateProgram(seed, campaign.switches);
        if (!campaign.keep.empty())
            writeFile(campaign.keep / ("seed-" + std::to_string(seed) + ".sgs"), program.source);
        if (failed.size() <= 10)
            ADD_FAILURE() << "seed " << seed << (program.malformed ? " (damaged program)" : "") << ":\n"
                          << readFile(result);
    }
    fs::remove_all(work);
    std::string seeds;
    for (uint64_t s : failed)
        seeds += " " + std::to_string(s);
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << campaign.count
                                << " programs differ; seeds:" << seeds;
}

} // namespace
