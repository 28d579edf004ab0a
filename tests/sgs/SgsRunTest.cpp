// The development runner as a program: what it prints and the exit status it ends with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/support/ChildProcess.h"

namespace {

struct RunCase {
    const char* script;
    const char* output;
    int status;
};

TEST(SgsRun, ExitStatusSaysWhetherTheScriptRanToItsEnd)
{
    const RunCase cases[] = {
        {"println(\"ok\");", "ok\n", 0},
        {"println(\"a\"); ERROR(\"boom\"); println(\"b\");", "a\n", 1},
        {"println(\"a\"); missing_function(); println(\"b\");", "a\n", 1},
        {"x = ;", "", 1},
        // globals read through a swapped table's meta-object, then restored
        {"G0 = _G; _G = class({}, G0); println(\"in\"); _G = G0; println(\"out\");", "in\nout\n", 0},
        // a globals table without the library: the first call stops the run, and that is a failure
        {"G0 = _G; _G = {}; println(\"x\");", "", 1},
        {"function f(){ return f(); } f(); println(\"after\");", "", 1},
        {"pcall(function(){ ERROR(\"caught\"); }); println(\"after\");", "after\n", 0},
    };
    const std::filesystem::path script
        = std::filesystem::temp_directory_path() / ("sgsrun-test-" + std::to_string(getpid()) + ".sgs");
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.script);
        std::ofstream(script) << c.script << '\n';
        Brivell::Testing::ChildProcess run({BRIVELL_BINARY_DIR "/sgs/sgsrun", script.string()});
        while (run.readLine()) { }
        EXPECT_EQ(run.output(), c.output);
        EXPECT_EQ(run.waitExit(), c.status);
    }
    std::filesystem::remove(script);
}

} // namespace
