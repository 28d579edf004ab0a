// Edge cases of the host interface: destructors that use the stack, dead objects, odd argument
// formats, conversions of extreme values and unreadable script files.
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/sgs/EngineFixture.h"

namespace {

class HostEdges : public Brivell::Testing::EngineFixture {
protected:
    // ASSERT_GE inside this helper returns only from run itself, so a failing script stops the
    // helper with the captured io.err shown, but the calling test keeps going. C and io come from
    // EngineFixture.
    void run(const char* code) { ASSERT_GE(sgs_ExecString(C, code), 0) << io.err; }
};

// A destructor that uses the releasing context's stack heavily enough to move it in memory.
int stackHungryDestruct(sgs_Context* C, sgs_VarObj*)
{
    // Pushes 5000 ints so the stack must grow well past a fresh context's capacity, then pops
    // exactly as many, so the items that were below are left as they were.
    for (int i = 0; i < 5000; ++i)
        sgs_PushInt(C, i);
    sgs_Pop(C, 5000);
    return SGS_SUCCESS;
}

// Only the destructor slot is filled. The type name "StackHungry" is also the text sgs_ToString
// gives for such an object in the cases below.
sgs_ObjInterface stackHungryIface = {"StackHungry", stackHungryDestruct, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Each operation releases the last reference to such an object; a fresh context has a small stack.
TEST_F(HostEdges, StackOperationsSurviveDestructorsThatUseTheStack)
{
    // name labels the trace; op runs on a forked context whose stack is [1, object]; top is the
    // expected text of item 1 afterwards.
    struct Case {
        const char* name;
        void (*op)(sgs_Context*);
        const char* top; // the top item afterwards, as text
    };
    const Case cases[] = {
        {"PopSkip",
            [](sgs_Context* T) {
                sgs_PushInt(T, 7);
                // The stack is [1, object, 7], and the expected result [1, 7] shows one item
                // beneath the top one is removed, which drops the object's last reference.
                sgs_PopSkip(T, 1, 1);
            },
            "7"},
        {"ToString", [](sgs_Context* T) { sgs_ToString(T, -1); }, "StackHungry"},
        {"ToStringFast", [](sgs_Context* T) { sgs_ToStringFast(T, -1); }, "StackHungry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The int 1 at item 0 acts as a sentinel that must survive the destructor's growth of the
        // stack.
        sgs_Context* T = sgs_ForkState(C, 0);
        sgs_PushInt(T, 1);
        sgs_CreateObject(T, nullptr, nullptr, &stackHungryIface);
        c.op(T);
        // Size 2 with item 0 still 1 shows that the destructor's pushes and pops neither leaked
        // items nor overwrote the caller's.
        ASSERT_EQ(sgs_StackSize(T), 2);
        EXPECT_EQ(sgs_GetInt(T, 0), 1);
        EXPECT_STREQ(sgs_ToString(T, 1), c.top);
        sgs_ReleaseState(T);
    }
}

// One result: the new object, whose only reference is on the stack.
int makeStackHungry(sgs_Context* C)
{
    sgs_CreateObject(C, nullptr, nullptr, &stackHungryIface);
    return 1;
}

// Returns no results whatever it is given, so its arguments are released on return.
int returnNothing(sgs_Context*) { return 0; }

// Call results and returns that release the last reference to such an object.
TEST_F(HostEdges, CallsSurviveDestructorsThatUseTheStack)
{
    sgs_SetGlobalByName(C, "hungry", sgs_MakeCFunc(makeStackHungry));
    sgs_SetGlobalByName(C, "nothing", sgs_MakeCFunc(returnNothing));
    // missingResults asks four results of a call that returns none, so all four are null and
    // typeof(d) is "null"; the two argument objects are released during that return. In local, h
    // holds the only reference until local returns. localRegister returns the literal "null", so
    // both functions are expected to give the same text.
    run("function missingResults() { var a, b, c, d; (a, b, c, d) = nothing(hungry(), hungry()); return "
        "typeof(d); }"
        "function local() { var h = hungry(); return 1; }"
        "function localRegister() { local(); return \"null\"; }");
    for (const char* name : {"missingResults", "localRegister"}) {
        SCOPED_TRACE(name);
        sgs_Context* T = sgs_ForkState(C, 0); // a fresh context has a small stack
        sgs_PushGlobalByName(T, name);
        // Third argument 0 means no this is passed; each function returns one value.
        ASSERT_EQ(sgs_XFCall(T, 0, 0), 1);
        EXPECT_STREQ(sgs_ToString(T, -1), "null");
        sgs_ReleaseState(T);
    }
}

// A destructor that runs script code deep enough to grow (and move) the call records.
int deepCallDestruct(sgs_Context* C, sgs_VarObj*)
{
    sgs_PushGlobalByName(C, "deep");
    sgs_PushInt(C, 150);
    // A recursion 150 script calls deep, run from inside a destructor.
    sgs_Call(C, 1, 0);
    return SGS_SUCCESS;
}

sgs_ObjInterface deepCallIface = {"DeepCall", deepCallDestruct, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int makeDeepCaller(sgs_Context* C)
{
    sgs_CreateObject(C, nullptr, nullptr, &deepCallIface);
    return 1;
}

// A return whose release of its registers runs such a destructor, from a frame with extra arguments.
TEST_F(HostEdges, ReturnsSurviveDestructorsThatCallDeep)
{
    sgs_SetGlobalByName(C, "deepCaller", sgs_MakeCFunc(makeDeepCaller));
    // holder declares one parameter but receives three. When it returns, h's register is released
    // and deepCaller's destructor runs deep(150) during that return, yet the returned a must still
    // be 4.
    run("function deep(n) { if (n > 0) return deep(n - 1) + 1; return 0; }"
        "function holder(a) { var h = deepCaller(); return a; }"
        "function outer() { return holder(4, 5, 6); }");
    sgs_Context* T = sgs_ForkState(C, 0); // a fresh context has few call records
    sgs_PushGlobalByName(T, "outer");
    ASSERT_EQ(sgs_XFCall(T, 0, 0), 1);
    EXPECT_EQ(sgs_GetInt(T, -1), 4);
    sgs_ReleaseState(T);
}

// Reset by the test before use; read after each destructor call.
int destructCalls = 0;

int countingDestruct(sgs_Context*, sgs_VarObj*)
{
    ++destructCalls;
    return SGS_SUCCESS;
}

sgs_ObjInterface countingIface = {"Counting", countingDestruct, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(HostEdges, EarlyDestructorRunsOnceAndTheMetaObjectIsStillReleased)
{
    // Collecting first keeps leftover garbage out of the baseline count.
    sgs_GCExecute(C);
    const ptrdiff_t before = sgs_Stat(C, SGS_STAT_OBJCOUNT);
    destructCalls = 0;
    sgs_Variable obj, meta;
    sgs_CreateObject(C, &obj, nullptr, &countingIface);
    sgs_CreateDict(C, &meta, 0);
    ASSERT_TRUE(sgs_ObjSetMetaObj(C, obj.data.O, meta.data.O));
    // After this release, obj is the only holder of the meta dict.
    sgs_Release(C, &meta);
    // Runs the destructor now, while obj is still referenced.
    EXPECT_EQ(sgs_ObjCallDtor(C, obj.data.O), SGS_SUCCESS);
    EXPECT_EQ(destructCalls, 1);
    EXPECT_EQ(sgs_ObjGetMetaObj(obj.data.O) != nullptr, true); // kept while the object lives
    // The last release must not run the destructor a second time, and the count returning to the
    // baseline shows both obj and its meta dict were freed.
    sgs_Release(C, &obj);
    EXPECT_EQ(destructCalls, 1);
    EXPECT_EQ(sgs_Stat(C, SGS_STAT_OBJCOUNT), before);
}

TEST_F(HostEdges, PointerConversionOfRealsFollowsTheIntegerRule)
{
    struct Case {
        double value;
        intptr_t address;
    };
    // Reals truncate toward zero (77.9 to 77, -3.5 to -3); values beyond the integer range, in
    // either direction, and NaN all become INT64_MIN.
    const Case cases[] = {{77.9, 77}, {-3.5, -3}, {1e300, INT64_MIN}, {-1e300, INT64_MIN}, {NAN, INT64_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sgs_Variable v = sgs_MakeReal(c.value);
        EXPECT_EQ(reinterpret_cast<intptr_t>(sgs_GetPtrP(C, &v)), c.address);
    }
}

TEST_F(HostEdges, AnEmptyStringMayComeWithoutBytes)
{
    // A null buffer with length 0 must still read back as "" with size 0. size starts at -1 so
    // that the write to it shows.
    sgs_PushStringBuf(C, nullptr, 0);
    sgs_SizeVal size = -1;
    EXPECT_STREQ(sgs_GetStringPtr(C, -1), "");
    EXPECT_TRUE(sgs_ParseString(C, -1, nullptr, &size));
    EXPECT_EQ(size, 0);
}

// A custom argument check: an even int, written to its own int output; null is fine when optional.
int evenCheck(sgs_Context* C, int item, va_list* args, int flags)
{
    // The output pointer is taken from the va_list before any early return, so later format items
    // still find their own outputs whether or not this item is written.
    int* out = (flags & SGS_LOADARG_WRITE) ? va_arg(*args, int*) : nullptr;
    if (sgs_ItemType(C, item) == SGS_VT_NULL)
        return (flags & SGS_LOADARG_OPTIONAL) != 0;
    sgs_Int v;
    if (!sgs_ParseInt(C, item, &v) || v % 2 != 0)
        return sgs_ArgErrorExt(C, item, 0, "even int", "");
    if (out)
        *out = int(v);
    return 1;
}

int evenReader(sgs_Context* C)
{
    int even = -1;
    sgs_Int after = -1;
    // Everything after '|' is optional. 'x' consumes evenCheck and then its int*; 'i' writes into
    // after. The -1 defaults make unread outputs visible.
    if (!sgs_LoadArgs(C, "|xi", evenCheck, &even, &after))
        return 0;
    sgs_PushString(C, (std::to_string(even) + " " + std::to_string(after)).c_str());
    return 1;
}

TEST_F(HostEdges, CustomCheckSeesOptionalNullsAndKeepsTheOutputsInStep)
{
    sgs_SetGlobalByName(C, "even", sgs_MakeCFunc(evenReader));
    // even(null, 9) gives "-1 9": the null leaves even unwritten, but 9 still reaches after,
    // showing the va_list stayed in step. even() leaves both at -1.
    run("println(even(4, 9)); println(even(null, 9)); println(even()); println(even(3, 9));");
    EXPECT_EQ(io.out, "4 9\n-1 9\n-1 -1\nnull\n");
    EXPECT_NE(io.err.find("Warning: argument 1 - expected even int, got int"), std::string::npos) << io.err;
}

TEST_F(HostEdges, LoadArgsFromANegativeItemCountsFromTheTop)
{
    sgs_PushInt(C, 5);
    sgs_PushInt(C, 6);
    sgs_Int a = 0, b = 0;
    // With [5, 6] on the stack, -1 starts at 6, and -2 reads 5 then 6. -3 would start before index
    // 0, so the call fails and reports an error.
    EXPECT_TRUE(sgs_LoadArgsExt(C, -1, "i", &a));
    EXPECT_EQ(a, 6);
    EXPECT_TRUE(sgs_LoadArgsExt(C, -2, "ii", &a, &b));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    EXPECT_FALSE(sgs_LoadArgsExt(C, -3, "i", &a));
    EXPECT_NE(io.err.find("sgs_LoadArgs*: cannot move argument pointer before 0"), std::string::npos)
        << io.err;
}

TEST_F(HostEdges, DefaultFileSystemLoadsOnlyRegularFiles)
{
    char dirTemplate[] = "/tmp/sgs-files-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so dirTemplate then holds the created directory's
    // path.
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string script = dir + "/ok.sgs", fifo = dir + "/fifo.sgs", sub = dir + "/sub.sgs";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("println(\"ran\");", f);
    std::fclose(f);
    // A FIFO and a directory named sub.sgs sit beside the real script as non-regular files.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    EXPECT_EQ(sgs_ExecFile(C, script.c_str()), 0);
    EXPECT_EQ(io.out, "ran\n");
    // The directory itself, a directory with a script-like name, and the FIFO are all reported as
    // SGS_ENOTFND, with nothing written to io.err.
    EXPECT_EQ(sgs_EvalFile(C, dir.c_str()), SGS_ENOTFND);
    EXPECT_EQ(sgs_EvalFile(C, sub.c_str()), SGS_ENOTFND);
    EXPECT_EQ(sgs_EvalFile(C, fifo.c_str()), SGS_ENOTFND); // and does not wait for a writer
    EXPECT_EQ(io.err, "");
    // the include search passes over a directory named like the script
    io = {};
    // For "sub", the first pattern finds the directory sub.sgs and the second finds no file
    // dir/sub, so include gives false. "ok" runs ok.sgs, which prints "ran" before println writes
    // both results with no separator.
    run(("global SGS_PATH = \"" + dir + "/?.sgs;" + dir + "/?\"; println(include(\"sub\"), include(\"ok\"));")
            .c_str());
    EXPECT_EQ(io.out, "ran\nfalsetrue\n");
    EXPECT_NE(io.err.find("could not find 'sub'"), std::string::npos) << io.err;
    // Removes the files and directories this test created.
    for (const std::string& p : {script, fifo})
        std::remove(p.c_str());
    rmdir(sub.c_str());
    rmdir(dir.c_str());
}

// A file system that reports a file larger than any code buffer may hold.
SGSRESULT hugeFS(void*, sgs_Context*, int op, sgs_ScriptFSData* d)
{
    if (op == SGS_SFS_FILE_OPEN)
        d->size = size_t(1) << 40;
    return op == SGS_SFS_FILE_READ ? SGS_EINPROC : SGS_SUCCESS;
}

TEST_F(HostEdges, OversizedScriptFilesFailToRead)
{
    sgs_SetScriptFSFunc(C, hugeFS, nullptr);
    EXPECT_EQ(sgs_EvalFile(C, "huge.sgs"), SGS_EINPROC);
}

// A host type that iterates over its own three numbers; it counts the callbacks it receives.
struct Triple {
    // Starts at -1 so that the first advance lands on item 0.
    int pos = -1;
    int callbacks = 0;
};

int tripleNext(sgs_Context* C, sgs_VarObj* obj, int flags)
{
    auto* t = static_cast<Triple*>(obj->data);
    ++t->callbacks;
    // Flags 0 means advance: this returns 1 for positions 0, 1 and 2, then 0. Any other call
    // pushes the key pos and/or the value pos * 10, which gives "0=0;1=10;2=20;".
    if (flags == 0)
        return ++t->pos < 3 ? 1 : 0;
    if (flags & SGS_GETNEXT_KEY)
        sgs_PushInt(C, t->pos);
    if (flags & SGS_GETNEXT_VALUE)
        sgs_PushInt(C, t->pos * 10);
    return SGS_SUCCESS;
}

int tripleConvert(sgs_Context* C, sgs_VarObj* obj, int type)
{
    ++static_cast<Triple*>(obj->data)->callbacks;
    // Only conversion to an iterator is supported, and it pushes the object itself, so the object
    // serves as its own iterator.
    if (type != SGS_CONVOP_TOITER)
        return SGS_ENOTSUP;
    sgs_PushObjectPtr(C, obj);
    return SGS_SUCCESS;
}

// tripleIface fills the convert and getnext slots. tripleSourceIface fills only convert, so only
// the after-destruction checks run for it.
sgs_ObjInterface tripleIface = {"Triple", nullptr, nullptr, nullptr, nullptr, tripleConvert, nullptr, nullptr,
    tripleNext, nullptr, nullptr, nullptr, nullptr};
sgs_ObjInterface tripleSourceIface = {"TripleSource", nullptr, nullptr, nullptr, nullptr, tripleConvert,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(HostEdges, DestroyedObjectsAreNotIteratedThroughTheirCallbacks)
{
    for (sgs_ObjInterface* iface : {&tripleIface, &tripleSourceIface}) {
        SCOPED_TRACE(iface->name);
        Triple t;
        sgs_Variable obj;
        // t lives on the test's stack; neither interface has a destructor, so nothing frees it.
        sgs_CreateObject(C, &obj, &t, iface);
        sgs_SetGlobalByName(C, "trip", obj);
        if (iface == &tripleIface) {
            io = {};
            run("foreach (k, v : trip) print(k, \"=\", v, \";\");");
            EXPECT_EQ(io.out, "0=0;1=10;2=20;");
        }
        // Destroys the object while the global and obj still refer to it; callbacks is reset so
        // that any later callback shows up.
        sgs_ObjCallDtor(C, obj.data.O);
        t.callbacks = 0;
        io = {};
        run("foreach (k, v : trip) print(k);");
        EXPECT_FALSE(sgs_PushIterator(C, obj));
        EXPECT_EQ(sgs_IterAdvance(C, obj), SGS_EINVAL);
        sgs_Pop(C, 1);
        // No callback reached t after destruction: not from the foreach, from sgs_PushIterator or
        // from sgs_IterAdvance.
        EXPECT_EQ(t.callbacks, 0);
        EXPECT_EQ(io.out, "");
        // Clears the global first, so the release of obj drops the last reference.
        sgs_SetGlobalByName(C, "trip", sgs_MakeNull());
        sgs_Release(C, &obj);
    }
}

} // namespace
