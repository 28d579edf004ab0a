// Language behaviour as tables of small scripts: each tests/sgs/scripts/*.sgs file lists its
// expected output in `// expect: text` lines (in order) and expected engine messages in
// `// expect-msg: text` lines (each must appear in the message output).
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/sgs/EngineFixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> scriptFiles()
{
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(fs::path(BRIVELL_SOURCE_DIR) / "tests/sgs/scripts"))
        if (e.path().extension() == ".sgs")
            files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

void countSteps(void* ud, sgs_Context*, int event)
{
    if (event == SGS_HOOK_STEP)
        ++*static_cast<long*>(ud);
}

// Runs one script and checks its output and messages; with `hooked`, under a step hook, which
// runs the interpreter's other build of its loop.
void checkScript(const std::string& name, bool hooked)
{
    fs::path path = fs::path(BRIVELL_SOURCE_DIR) / "tests/sgs/scripts" / name;
    std::ifstream in(path);
    std::string expectedOut;
    std::vector<std::string> expectedMsgs;
    std::string line;
    while (std::getline(in, line)) {
        size_t p = line.find("// expect: ");
        if (p != std::string::npos)
            expectedOut += line.substr(p + 11) + "\n";
        p = line.find("// expect-msg: ");
        if (p != std::string::npos)
            expectedMsgs.push_back(line.substr(p + 15));
    }
    sgs_Context* C = sgs_CreateEngine();
    Brivell::Testing::CapturedOutput cap;
    Brivell::Testing::captureOutput(C, cap);
    long steps = 0;
    if (hooked)
        sgs_SetHookFunc(C, countSteps, &steps);
    int r = sgs_ExecFile(C, path.string().c_str());
    EXPECT_GE(r, 0) << cap.err;
    EXPECT_EQ(cap.out, expectedOut) << "messages:\n" << cap.err;
    for (const std::string& m : expectedMsgs) {
        EXPECT_NE(cap.err.find(m), std::string::npos) << "missing message: " << m << "\nmessages:\n"
                                                      << cap.err;
    }
    if (expectedMsgs.empty()) {
        EXPECT_EQ(cap.err, "");
    }
    if (hooked) {
        EXPECT_GT(steps, 0);
    }
    sgs_DestroyEngine(C);
}

class ScriptTable : public ::testing::TestWithParam<std::string> { };

TEST_P(ScriptTable, PrintsExpectedOutput) { checkScript(GetParam(), false); }

TEST_P(ScriptTable, PrintsTheSameUnderAStepHook) { checkScript(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTable, ::testing::ValuesIn(scriptFiles()),
    [](const ::testing::TestParamInfo<std::string>& info) {
        std::string n = info.param.substr(0, info.param.size() - 4);
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

} // namespace
