// Script files through the script file system, and the message format with frames and levels.
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "tests/sgs/EngineFixture.h"

namespace {

// An in-memory file system: scripts can load only what is listed here.
std::map<std::string, std::string> files;

// Serves the engine's script file operations from the in-memory map. OPEN stores a pointer to the
// map's string as the handle and reports its size. READ then copies exactly that many bytes out of
// the handle, so it depends on OPEN having run for the same file and on files not changing in
// between.
SGSRESULT memoryFS(void*, sgs_Context*, int op, sgs_ScriptFSData* d)
{
    // A null filename is looked up as an empty name, which no entry below uses, so it counts as
    // not found.
    auto it = files.find(d->filename ? d->filename : "");
    switch (op) {
    case SGS_SFS_FILE_EXISTS: return it == files.end() ? SGS_ENOTFND : SGS_SUCCESS;
    case SGS_SFS_FILE_OPEN:
        if (it == files.end())
            return SGS_ENOTFND;
        d->userhandle = &it->second;
        d->size = it->second.size();
        return SGS_SUCCESS;
    case SGS_SFS_FILE_READ:
        // d->size is the size OPEN reported, so the copy never reads past the stored string.
        std::memcpy(d->output, static_cast<std::string*>(d->userhandle)->data(), d->size);
        return SGS_SUCCESS;
    case SGS_SFS_FILE_CLOSE: return SGS_SUCCESS;
    default: return SGS_ENOTSUP;
    }
}

class Scripts : public Brivell::Testing::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // files is global and reassigned in every SetUp, so entries from an earlier test never
        // carry over.
        sgs_SetScriptFSFunc(C, memoryFS, nullptr);
        // Some names are listed with a "./" prefix: the include test expects the error to name
        // "./broken.sgs", the path under which the file was found.
        files = {
            {"main.sgs", "include \"util\"; println(twice(21), \" \", sys_curfile());"},
            {"./util.sgs", "function twice(x) { return x * 2; }"},
            {"util.sgs", "function twice(x) { return x * 2; }"},
            {"bad.sgs", "x = ;"},
            {"./broken.sgs", "x = 1;\ny = ;"},
            {"inc.sgs",
                "pcall(function(){ println(include(\"broken\")); }, function(lv, t){ return 200; });"},
            {"elf.sgs",
                std::string("\x7f"
                            "ELF\x02\x01",
                    6)},
            {"warn.sgs",
                "function inner() { return string_cut(); }\nfunction outer() {\n  return "
                "inner();\n}\nouter();"},
            {"lib/where.sgs", "println(sys_curfile(), \" \", sys_curfiledir(), \" \", sys_curfiledir(1));"},
        };
    }
};

TEST_F(Scripts, EvalFileReadsThroughTheScriptFileSystem)
{
    EXPECT_EQ(sgs_ExecFile(C, "main.sgs"), 0) << io.err;
    EXPECT_EQ(io.out, "42 main.sgs\n");
    EXPECT_EQ(sgs_EvalFile(C, "missing.sgs"), SGS_ENOTFND);
    // Both calls fail quietly: a missing file and an unsupported file each return a code without
    // writing to io.err.
    EXPECT_EQ(sgs_EvalFile(C, "elf.sgs"), SGS_ENOTSUP);
    EXPECT_EQ(io.err, ""); // neither prints a message
    EXPECT_EQ(sgs_EvalFile(C, "bad.sgs"), SGS_ECOMP);
    EXPECT_EQ(io.err, "Error: [line 1] Invalid expression\n");
}

TEST_F(Scripts, IncludeNamesTheFoundPathInCompileErrors)
{
    // The handler returns 200, so the include failure surfaces as a Warning; include itself yields
    // false, which is printed.
    EXPECT_EQ(sgs_ExecFile(C, "inc.sgs"), 0) << io.err;
    EXPECT_EQ(io.out, "false\n");
    // one prefix, also when a pcall handler passes the message on
    EXPECT_EQ(io.err,
        "- \"<main>\" in inc.sgs, line 1\n- \"pcall\" in [C code]\n- \"<anonymous function>\" in inc.sgs, "
        "line 1\n"
        "Warning: ./broken.sgs - include(): [line 2] Invalid expression\n");
}

TEST_F(Scripts, CurrentFileAndDirectoryNameTheCallingScript)
{
    EXPECT_EQ(sgs_ExecFile(C, "lib/where.sgs"), 0) << io.err;
    EXPECT_EQ(io.out, "lib/where.sgs lib null\n");
    EXPECT_NE(io.err.find("sys_curfiledir(): function expects 0 arguments"), std::string::npos) << io.err;
}

int stringCut(sgs_Context* C)
{
    // SGSFN supplies the "string_cut(): " prefix. Called with no argument, the "s" load fails with
    // "argument 1 - expected string, got nothing".
    SGSFN("string_cut");
    char* s;
    if (!sgs_LoadArgs(C, "s", &s))
        return 0;
    return 0;
}

TEST_F(Scripts, MessagesListFramesOutermostFirstWithTheFunctionPrefix)
{
    sgs_SetGlobalByName(C, "string_cut", sgs_MakeCFunc(stringCut));
    sgs_ExecFile(C, "warn.sgs");
    EXPECT_EQ(io.err,
        "- \"<main>\" in warn.sgs, line 5\n"
        "- \"outer\" in warn.sgs, line 3\n"
        "- \"inner\" in warn.sgs, line 1\n"
        "Warning: string_cut(): argument 1 - expected string, got nothing\n");
}

TEST_F(Scripts, LevelsSuppressionAndCustomMessageFunction)
{
    struct Seen {
        std::string all;
    } seen;
    // With a custom message function, "@" still drops the hidden warning, and ERROR does not stop
    // the script.
    sgs_SetMsgFunc(
        C,
        [](void* ud, sgs_Context*, int level, const char* text) {
            static_cast<Seen*>(ud)->all += std::to_string(level) + ":" + text + ";";
        },
        &seen);
    sgs_ExecString(C,
        "INFO(\"i\"); WARNING(\"w\"); @WARNING(\"hidden\"); sys_msg(250, \"x\"); ERROR(\"e\"); "
        "println(\"continues\");");
    EXPECT_EQ(seen.all, "100:i;200:w;250:x;300:e;");
    EXPECT_EQ(io.out, "continues\n"); // a custom message function decides itself: no abort
    seen.all.clear();
    // Levels below 201 are dropped, so WARNING (200) disappears while ERROR (300) still arrives.
    sgs_Cntl(C, SGS_CNTL_MINLEV, 201);
    sgs_ExecString(C, "WARNING(\"w\"); ERROR(\"e\");");
    EXPECT_EQ(seen.all, "300:e;");
}

int rangeReader(sgs_Context* C)
{
    uint8_t small = 0;
    uint32_t clamped = 0;
    // From the test: rr(200, 1e+12) gives 200 and 4294967295, so the second value is clamped to
    // the uint32 maximum. rr(256, 1) is refused because 256 lies outside [0,255].
    if (!sgs_LoadArgs(C, "#+c^l", &small, &clamped))
        return 0;
    sgs_PushInt(C, small);
    sgs_PushInt(C, clamped);
    return 2;
}

TEST_F(Scripts, LoadArgsRangeChecksAndClamps)
{
    sgs_SetGlobalByName(C, "rr", sgs_MakeCFunc(rangeReader));
    sgs_ExecString(C, "(a, b) = rr(200, 1e+12); println(a, \" \", b); println(rr(256, 1));");
    // The refused call returns before pushing anything, so println receives no value and prints
    // null.
    EXPECT_EQ(io.out, "200 4294967295\nnull\n");
    EXPECT_NE(io.err.find("Warning: integer argument 0 (256) out of range [0,255]"), std::string::npos)
        << io.err;
}

} // namespace
