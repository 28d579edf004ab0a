// The host interface as the server uses it: pooled contexts, calls, suspension and resumption,
// globals, argument reading, native types and the collector.
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/sgs/EngineFixture.h"

namespace {

class Engine : public Brivell::Testing::EngineFixture {
protected:
    // ASSERT_GE returns only from this helper: a failing script shows io.err, and the calling test
    // continues.
    void run(const char* code) { ASSERT_GE(sgs_ExecString(C, code), 0) << io.err; }
};

TEST_F(Engine, ForkedContextsShareGlobalsAndReleaseCleanly)
{
    run("function add(a, b) { return a + b; } global total = 0;");
    // The same count before and after the eleven forks shows each sgs_ReleaseState undoes its
    // fork.
    EXPECT_EQ(sgs_Stat(C, SGS_STAT_STATECOUNT), 1);
    // eleven calls, each on its own forked context: the pattern of the script thread pool
    for (int i = 0; i < 11; ++i) {
        sgs_Context* T = sgs_ForkState(C, 0);
        EXPECT_EQ(sgs_StackSize(T), 0);
        sgs_PushGlobalByName(T, "add");
        sgs_PushInt(T, i);
        sgs_PushInt(T, 100);
        // Two arguments, no this; one result comes back.
        ASSERT_EQ(sgs_XFCall(T, 2, 0), 1);
        EXPECT_EQ(sgs_GetInt(T, -1), 100 + i);
        EXPECT_EQ(sgs_Cntl(T, SGS_CNTL_GET_PAUSED, 0), 0);
        // The read and the write go through T, yet C sees the total of 11 afterwards, so globals
        // are shared between forks.
        sgs_SetGlobalByName(T, "total", sgs_MakeInt(sgs_GlobalInt(T, "total") + 1));
        sgs_ReleaseState(T);
    }
    EXPECT_EQ(sgs_GlobalInt(C, "total"), 11);
    EXPECT_EQ(sgs_Stat(C, SGS_STAT_STATECOUNT), 1);
}

TEST_F(Engine, SuspendedCallResumesWhereItStopped)
{
    run("function waiter(n) { for (var i = 0; i < n; i++) { print(\"tick \", i, \";\"); yield(); } return "
        "\"done\"; }");
    sgs_Context* T = sgs_ForkState(C, 0);
    sgs_PushGlobalByName(T, "waiter");
    sgs_PushInt(T, 2);
    // 0 results: the call paused at its first yield, after printing "tick 0;".
    EXPECT_EQ(sgs_XFCall(T, 1, 0), 0);
    EXPECT_EQ(io.out, "tick 0;");
    EXPECT_EQ(sgs_Cntl(T, SGS_CNTL_GET_PAUSED, 0), 1);
    // Arguments: nothing is passed in, and 0 results are expected back.
    EXPECT_TRUE(sgs_ResumeStateExp(T, 0, 0));
    EXPECT_EQ(io.out, "tick 0;tick 1;");
    EXPECT_EQ(sgs_Cntl(T, SGS_CNTL_GET_PAUSED, 0), 1);
    EXPECT_TRUE(sgs_ResumeStateExp(T, 0, 0));
    EXPECT_EQ(sgs_Cntl(T, SGS_CNTL_GET_PAUSED, 0), 0);
    EXPECT_EQ(sgs_StackSize(T), 0); // the "done" result was trimmed by expect = 0
    // A context that has finished running cannot be resumed, so this returns false.
    EXPECT_FALSE(sgs_ResumeStateExp(T, 0, 0)); // not suspended any more
    sgs_ReleaseState(T);
}

TEST_F(Engine, SuspensionWorksAcrossNestedScriptCallsAndManyContexts)
{
    // inner yields k out, receives the resume value as r and returns r * 2, which outer prints as
    // "k=v;".
    run("function inner(k) { var r = yield(k); return r * 2; }"
        "function outer(k) { var v = inner(k); print(k, \"=\", v, \";\"); }");
    std::vector<sgs_Context*> threads;
    for (int i = 0; i < 5; ++i) {
        sgs_Context* T = sgs_ForkState(C, 0);
        sgs_PushGlobalByName(T, "outer");
        sgs_PushInt(T, i);
        // The yield passes k out as the single result of the call.
        ASSERT_EQ(sgs_XFCall(T, 1, 0), 1); // yielded k
        EXPECT_EQ(sgs_GetInt(T, -1), i);
        // Pops the yielded value, so each context's stack holds only the value pushed before its
        // resumption.
        sgs_Pop(T, 1);
        threads.push_back(T);
    }
    // one resumption per "tick", each with its own value
    for (int i = 4; i >= 0; --i) {
        // Context i resumes with i + 10, and inner returns twice that: for i = 4, 14 * 2 = 28.
        // Going from 4 down to 0 gives the order of the expected output.
        sgs_PushInt(threads[size_t(i)], i + 10);
        EXPECT_TRUE(sgs_ResumeStateExp(threads[size_t(i)], 1, 0));
        EXPECT_EQ(sgs_Cntl(threads[size_t(i)], SGS_CNTL_GET_PAUSED, 0), 0);
        sgs_ReleaseState(threads[size_t(i)]);
    }
    EXPECT_EQ(io.out, "4=28;3=26;2=24;1=22;0=20;");
}

// Maps each context to the root object that getRootThis returns. An entry holds no extra
// reference, so it must be erased before that variable is released.
std::map<sgs_Context*, sgs_Variable> rootThis;

int getRootThis(sgs_Context* C)
{
    auto it = rootThis.find(C);
    // For an unregistered context, no result is pushed; the script sees null.
    if (it == rootThis.end())
        return 0;
    sgs_PushVariable(C, it->second);
    return 1;
}

TEST_F(Engine, MethodCallKeepsThisAndHostStateAcrossNestedCalls)
{
    sgs_SetGlobalByName(C, "__getRootThisCaller", sgs_MakeCFunc(getRootThis));
    // A.act(b) calls b.other(). B.other joins, with $, the root object's name and its own
    // this.name.
    run("global A = {name = \"A\", act = function(b) { return b.other(); }};"
        "global B = {name = \"B\", other = function() { return __getRootThisCaller().name $ this.name; }};");
    sgs_Context* T = sgs_ForkState(C, 0);
    sgs_Variable a;
    ASSERT_TRUE(sgs_GetGlobalByName(T, "A", &a));
    rootThis[T] = a;
    sgs_PushProperty(T, a, "act");
    sgs_PushVariable(T, a);
    sgs_PushGlobalByName(T, "B");
    // The stack holds act, then A as this, then B as its one argument; the 1 in the last position
    // says a this was pushed. "AB" shows the root stays A inside B's method while this becomes B.
    ASSERT_EQ(sgs_XFCall(T, 1, 1), 1);
    EXPECT_STREQ(sgs_ToString(T, -1), "AB");
    rootThis.erase(T);
    sgs_Release(T, &a);
    sgs_ReleaseState(T);
}

TEST_F(Engine, CallErrorsAreReportedAndNothingIsCalled)
{
    sgs_PushInt(C, 5);
    // The negative argument count is rejected before anything is called.
    EXPECT_EQ(sgs_XFCall(C, -1, 0), 0);
    EXPECT_NE(io.err.find("Error: sgs_XFCall: negative argument count (-1)"), std::string::npos);
    // Three arguments plus the function need four items, but only the int is on the stack.
    EXPECT_EQ(sgs_XFCall(C, 3, 0), 0);
    EXPECT_NE(io.err.find("sgs_XFCall: not enough items in stack (need: 4, got: 1)"), std::string::npos);
    // With 0 arguments, the int itself is the callee, and an int cannot be called.
    EXPECT_EQ(sgs_XFCall(C, 0, 0), 0);
    EXPECT_NE(io.err.find("Variable of type 'int' cannot be called"), std::string::npos);
    run("function f() { ERROR(\"bad\"); return 1; }");
    sgs_PushGlobalByName(C, "f");
    EXPECT_EQ(sgs_XFCall(C, 0, 0), 0);
    // ERROR in the script makes the call return no results and sets the abort flag.
    EXPECT_EQ(sgs_Cntl(C, SGS_CNTL_GET_ABORT, 0), 1);
}

TEST_F(Engine, GlobalsSymbolsAndIndexAccess)
{
    sgs_Variable d;
    sgs_PushString(C, "k");
    sgs_PushInt(C, 3);
    // Builds {k = 3} from the two items pushed before it, taken as one key-value pair.
    sgs_CreateDict(C, &d, 2);
    sgs_SetGlobalByName(C, "cfg", d);
    sgs_Variable key, val;
    sgs_InitString(C, &key, "k");
    ASSERT_TRUE(sgs_GetIndex(C, d, key, &val, 1));
    EXPECT_EQ(sgs_GetIntP(C, &val), 3);
    sgs_Variable missing;
    sgs_InitString(C, &missing, "nope");
    // A missing key fails with no output; it is checked against io.err right after.
    EXPECT_FALSE(sgs_GetIndex(C, d, missing, &val, 1));
    EXPECT_EQ(io.err, ""); // silent inside the API
    // Adds nope = 2.5 to the same dict that the script sees as cfg.
    EXPECT_TRUE(sgs_SetIndex(C, d, missing, sgs_MakeReal(2.5), 1));
    run("println(cfg.nope);");
    EXPECT_EQ(io.out, "2.5\n");
    // Registers d under the name "cfgsym" with an empty prefix; sgs_GetSymbol must give back the
    // very same object.
    sgs_RegSymbol(C, "", "cfgsym", d);
    sgs_Variable name, back;
    sgs_InitString(C, &name, "cfgsym");
    ASSERT_TRUE(sgs_GetSymbol(C, name, &back));
    EXPECT_EQ(back.data.O, d.data.O);
    // Releases each variable this test acquired.
    for (sgs_Variable* v : {&d, &key, &val, &missing, &name, &back})
        sgs_Release(C, v);
    EXPECT_FALSE(sgs_GetGlobalByName(C, "undefined_global", &val));
}

// ---- argument reading ----

std::string lastArgs;

int argReader(sgs_Context* C)
{
    // Sets the function name that the warnings show as "reader()".
    SGSFN("reader");
    sgs_Variable v;
    sgs_Int i = -1;
    sgs_Real r = -1;
    char* s = nullptr;
    // v is required and of any type; i, r and s are optional. Unread outputs keep their -1 or null
    // defaults.
    if (!sgs_LoadArgs(C, "v|irs", &v, &i, &r, &s))
        return 0;
    lastArgs = std::to_string(i) + " " + std::to_string(r) + " " + (s ? s : "-");
    sgs_PushBool(C, 1);
    return 1;
}

TEST_F(Engine, LoadArgsReadsAndRejectsArguments)
{
    sgs_SetGlobalByName(C, "reader", sgs_MakeCFunc(argReader));
    struct Case {
        const char* call;
        const char* args; // what was read ("" when the call failed)
        const char* result; // what the script saw
        const char* warning;
    };
    // The string "7" is read as the int 7, but "x" is rejected. A null optional int keeps its -1.
    // std::to_string prints reals with six decimals. A C function given where a string is expected
    // fails the whole load.
    const Case cases[] = {
        {"reader(1)", "-1 -1.000000 -", "true", ""},
        {"reader(1, \"7\", 2, 5)", "7 2.000000 5", "true", ""},
        {"reader(1, null, 2.5)", "-1 2.500000 -", "true", ""},
        {"reader(1, \"x\")", "", "null", "Warning: reader(): argument 2 - expected int, got string"},
        {"reader()", "", "null", "Warning: reader(): argument 1 - expected any, got nothing"},
        {"reader(1, 2, 3, print)", "", "null", "argument 4 - expected string, got C function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        lastArgs.clear();
        io = {};
        // Wrapping the call in println makes a failed load show up as "null".
        run((std::string("println(") + c.call + ");").c_str());
        EXPECT_EQ(lastArgs, c.args);
        EXPECT_EQ(io.out, std::string(c.result) + "\n");
        if (*c.warning) {
            EXPECT_NE(io.err.find(c.warning), std::string::npos) << io.err;
        } else {
            EXPECT_EQ(io.err, "");
        }
    }
}

// ---- native types ----

struct Counter {
    int value = 0;
    // Owned by the Counter. counterGCMark marks it and counterDestruct releases it.
    sgs_Variable held {};
};

int counterDestruct(sgs_Context* C, sgs_VarObj* obj)
{
    auto* c = static_cast<Counter*>(obj->data);
    if (c) {
        // Releases held before deleting and clears data, so later callbacks see a dead object, and
        // a second call finds null and does nothing.
        sgs_Release(C, &c->held);
        delete c;
        obj->data = nullptr;
    }
    return SGS_SUCCESS;
}

int counterGCMark(sgs_Context* C, sgs_VarObj* obj)
{
    // Marking held keeps anything reachable only through the host object alive across a
    // collection.
    if (auto* c = static_cast<Counter*>(obj->data))
        sgs_GCMark(C, &c->held);
    return SGS_SUCCESS;
}

int counterGetIndex(sgs_Context* C, sgs_VarObj* obj)
{
    auto* c = static_cast<Counter*>(obj->data);
    char* key;
    // The key is at stack item 0. A destroyed object or a non-string key reads as not found.
    if (!c || !sgs_ParseString(C, 0, &key, nullptr))
        return SGS_ENOTFND;
    if (std::string(key) == "value") {
        sgs_PushInt(C, c->value);
        return SGS_SUCCESS;
    }
    if (std::string(key) == "held") {
        sgs_PushVariable(C, c->held);
        return SGS_SUCCESS;
    }
    return SGS_ENOTFND;
}

int counterSetIndex(sgs_Context* C, sgs_VarObj* obj)
{
    auto* c = static_cast<Counter*>(obj->data);
    char* key;
    if (!c || !sgs_ParseString(C, 0, &key, nullptr))
        return SGS_ENOTFND;
    if (std::string(key) == "held") {
        // The new value is at item 1; sgs_Assign puts it into held.
        sgs_Variable v = sgs_StackItem(C, 1);
        sgs_Assign(C, &c->held, &v);
        return SGS_SUCCESS;
    }
    if (std::string(key) == "value") {
        sgs_Int i;
        if (!sgs_ParseInt(C, 1, &i))
            return SGS_EINVAL;
        c->value = int(i);
        return SGS_SUCCESS;
    }
    return SGS_ENOTFND;
}

sgs_ObjInterface baseIface = {"Base", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr};
// The last slot names baseIface as the parent of Counter.
sgs_ObjInterface counterIface = {"Counter", counterDestruct, counterGCMark, counterGetIndex, counterSetIndex,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &baseIface};

int counterInc(sgs_Context* C)
{
    void* data;
    // Accepts any object whose interface chain includes baseIface, so a Counter passes.
    if (!sgs_ParseMethodInh(C, &baseIface, &data, "Counter.inc"))
        return 0;
    auto* c = static_cast<Counter*>(data);
    if (!c)
        return 0; // the host object went away: the script sees null
    sgs_PushInt(C, ++c->value);
    return 1;
}

TEST_F(Engine, NativeTypeWithParentChain)
{
    sgs_Variable obj;
    sgs_CreateObject(C, &obj, new Counter(), &counterIface);
    sgs_SetGlobalByName(C, "ctr", obj);
    sgs_SetGlobalByName(C, "counter_inc", sgs_MakeCFunc(counterInc));
    EXPECT_TRUE(sgs_IsObjectInhP(&obj, &baseIface));
    // Counter inherits from Base but is not exactly a Base object.
    EXPECT_FALSE(sgs_IsObjectP(&obj, &baseIface));
    // value 4 is incremented to 5; typeof gives the interface name. The two following writes only
    // warn.
    run("ctr.value = 4; counter_inc(ctr); println(ctr.value, \" \", typeof(ctr)); ctr.value = \"x\"; "
        "ctr.nothing = 1;");
    EXPECT_EQ(io.out, "5 Counter\n");
    EXPECT_NE(io.err.find("Warning: Invalid value type used for property write"), std::string::npos);
    EXPECT_NE(io.err.find("Warning: Writable property not found: \"nothing\""), std::string::npos);
    // clearing the data pointer leaves a dead object that scripts see as null
    counterDestruct(C, obj.data.O);
    io = {};
    run("println(counter_inc(ctr));");
    EXPECT_EQ(io.out, "null\n");
    sgs_Release(C, &obj);
}

TEST_F(Engine, HostHeldObjectSurvivesCollectionWhileCycleIsFreed)
{
    run("global keep = null;"
        "function makeCycle() { var a = {}; var b = {other = a}; a.other = b; }");
    sgs_Variable held;
    sgs_CreateObject(C, &held, new Counter(), &counterIface);
    // the host object refers to a dict, which refers back to the host object: a cycle the host holds
    run("global tmp = {};");
    sgs_Variable tmp;
    ASSERT_TRUE(sgs_GetGlobalByName(C, "tmp", &tmp));
    // tmp[0] = held, and below held.held = tmp, so the host object and the dict form a cycle.
    sgs_SetIndex(C, tmp, sgs_MakeInt(0), held, 0);
    sgs_Variable key;
    sgs_InitString(C, &key, "held");
    sgs_SetIndex(C, held, key, tmp, 1);
    // Drops both the global and this reference, so only the host variable held keeps the cycle
    // reachable.
    run("global tmp = null;");
    sgs_Release(C, &tmp);
    sgs_GCExecute(C);
    ptrdiff_t before = sgs_Stat(C, SGS_STAT_OBJCOUNT);
    run("makeCycle(); makeCycle();");
    EXPECT_EQ(sgs_Stat(C, SGS_STAT_OBJCOUNT), before + 4);
    // sgs_GCExecute returns the number of objects freed: the four dicts from makeCycle, and
    // nothing the host still holds.
    EXPECT_EQ(sgs_GCExecute(C), 4);
    EXPECT_EQ(sgs_Stat(C, SGS_STAT_OBJCOUNT), before);
    // the host-held object and its dict are intact
    sgs_Variable back;
    ASSERT_TRUE(sgs_GetIndex(C, held, key, &back, 1));
    EXPECT_TRUE(sgs_IsDict(back));
    sgs_Release(C, &back);
    sgs_Release(C, &key);
    sgs_Release(C, &held);
    // Releasing held leaves the host object and its dict unreachable, which makes two objects
    // freed.
    EXPECT_EQ(sgs_GCExecute(C), 2); // now the cycle through the host object is garbage too
}

TEST_F(Engine, MemorySizeFollowsObjectsAndStrings)
{
    ptrdiff_t before = sgs_Stat(C, SGS_STAT_MEMSIZE);
    EXPECT_GT(before, 0);
    run("global big = [];");
    run("global s = \"\"; for (i = 0; i < 100; i++) s $= \"x\"; for (i = 0; i < 100; i++) big.push(s $ i);");
    ptrdiff_t grown = sgs_Stat(C, SGS_STAT_MEMSIZE);
    // The 100 strings each have over 100 bytes, so memory grows by at least 100 * 100.
    EXPECT_GE(grown - before, 100 * 100); // the strings' bytes at least
    run("global big = null;");
    // Once big is dropped, the size returns to within 1000 bytes of the start.
    EXPECT_LT(sgs_Stat(C, SGS_STAT_MEMSIZE), before + 1000);
}

TEST_F(Engine, PathsReadAndWriteThroughNestedContainers)
{
    run("global root = {list = [10, {name = \"x\"}], \"5\" = \"five\"};");
    sgs_Variable root;
    ASSERT_TRUE(sgs_GetGlobalByName(C, "root", &root));
    // Reads the top item as text (or "" when it has none) and pops it.
    auto popString = [&]() {
        std::string s = sgs_ToString(C, -1) ? sgs_ToString(C, -1) : "";
        sgs_Pop(C, 1);
        return s;
    };
    // One letter per step, each taking its own arguments: "list", then 1, then "name".
    EXPECT_TRUE(sgs_PushPath(C, root, "pik", "list", sgs_Int(1), "name"));
    EXPECT_EQ(popString(), "x");
    // The sized steps use only the first 4 bytes of "listing", which is "list", then the 1-byte
    // "0", which reaches element 0, whose value is 10.
    EXPECT_TRUE(sgs_PushPath(C, root, "sn", sgs_SizeVal(4), "listing", sgs_SizeVal(1), "0"));
    EXPECT_EQ(popString(), "10");
    // The int 5 reaches the dict key "5".
    EXPECT_TRUE(sgs_PushPath(C, root, "o", sgs_Int(5)));
    EXPECT_EQ(popString(), "five");
    // An empty path pushes root itself.
    EXPECT_TRUE(sgs_PushPath(C, root, ""));
    EXPECT_TRUE(sgs_IsDict(sgs_StackItem(C, -1)));
    sgs_Pop(C, 1);

    // The last step of the path names the slot to write: root.list[1].name = 7, and below
    // root.list[0] = 11, so the script prints 7 + 11 = 18.
    EXPECT_TRUE(sgs_StorePath(C, root, sgs_MakeInt(7), "pip", "list", sgs_Int(1), "name"));
    EXPECT_TRUE(sgs_StorePath(C, root, sgs_MakeInt(11), "pi", "list", sgs_Int(0)));
    run("println(root.list[1].name + root.list[0]);");
    EXPECT_EQ(io.out, "18\n");

    // a missing step fails quietly, pushing null; a bad letter is an API error
    EXPECT_FALSE(sgs_PushPath(C, root, "pp", "nothing", "more"));
    EXPECT_EQ(sgs_ItemType(C, -1), SGS_VT_NULL);
    sgs_Pop(C, 1);
    EXPECT_FALSE(sgs_StorePath(C, root, sgs_MakeInt(1), "pp", "nothing", "more"));
    // An empty path gives no slot to store into, so the call fails.
    EXPECT_FALSE(sgs_StorePath(C, root, sgs_MakeInt(1), ""));
    EXPECT_FALSE(sgs_PushPath(C, root, "z", 1));
    sgs_Pop(C, 1);
    // Every failed sgs_PushPath still pushed one item, and each was popped, so nothing is left on
    // the stack.
    EXPECT_EQ(sgs_StackSize(C), 0);
    EXPECT_NE(io.err.find("sgs_PushPath: invalid path letter 'z'"), std::string::npos) << io.err;
    // The missing-step failures wrote no error text.
    EXPECT_EQ(io.err.find("nothing"), std::string::npos) << io.err;
    sgs_Release(C, &root);
}

void recordHook(void* ud, sgs_Context*, int event)
{
    static const char letters[] = "?EXSPC?FR";
    // The event value indexes the letter table, and each event appends one letter to the
    // std::string passed as ud.
    static_cast<std::string*>(ud)->push_back(letters[event]);
}

TEST_F(Engine, HookSeesCallsStepsSuspensionsAndContexts)
{
    std::string events;
    sgs_SetHookFunc(C, recordHook, &events);
    run("function twice(x) { return x * 2; } twice(typeof(1).length);");
    // <main>, then the native typeof and twice, each entered and left; every instruction stepped
    std::string calls;
    for (char e : events)
        if (e != 'S')
            calls += e;
    EXPECT_EQ(calls, "EEXEXX");
    // The main script and twice need at least six instruction steps between them.
    EXPECT_GE(std::count(events.begin(), events.end(), 'S'), 6);
    EXPECT_EQ(events.front(), 'E');
    EXPECT_EQ(events.back(), 'X');

    // a coroutine is made from this context (fork), suspends and resumes on its own hook
    run("global co = co_create(function() { yield(); });");
    // co_create forks this context, which reports 'F' on C's hook.
    EXPECT_NE(events.find('F'), std::string::npos);
    sgs_Variable co;
    ASSERT_TRUE(sgs_GetGlobalByName(C, "co", &co));
    std::string coEvents;
    // The coroutine's context has its own hook, reached through data.T.
    sgs_SetHookFunc(co.data.T, recordHook, &coEvents);
    run("co_resume(co); co_resume(co);");
    EXPECT_NE(coEvents.find('P'), std::string::npos) << coEvents;
    EXPECT_NE(coEvents.find('C'), std::string::npos) << coEvents;
    EXPECT_LT(coEvents.find('P'), coEvents.find('C'));
    sgs_Release(C, &co);
    run("global co = null;");
    // The coroutine's last reference went with the global, and its final event is 'R'.
    EXPECT_EQ(coEvents.back(), 'R');

    // With the hook cleared, later scripts record nothing.
    sgs_SetHookFunc(C, nullptr, nullptr);
    events.clear();
    run("twice(1);");
    EXPECT_EQ(events, "");
}

// Set by the test before any script calls startHook.
std::string* hookLog = nullptr;
int startHook(sgs_Context* C)
{
    sgs_SetHookFunc(C, recordHook, hookLog);
    return 0;
}
int stopHook(sgs_Context* C)
{
    sgs_SetHookFunc(C, nullptr, nullptr);
    return 0;
}

TEST_F(Engine, AHookSetOrClearedByANativeTakesEffectWhenItReturns)
{
    std::string events;
    hookLog = &events;
    sgs_SetGlobalByName(C, "startHook", sgs_MakeCFunc(startHook));
    sgs_SetGlobalByName(C, "stopHook", sgs_MakeCFunc(stopHook));
    run("global x = 0; startHook(); x = 1; x = 2; x = 3; stopHook();"
        "for (i = 0; i < 100; i++) x += i;");
    // the three assignments and the call of stopHook stepped; nothing of the loop after it
    const auto steps = std::count(events.begin(), events.end(), 'S');
    EXPECT_GE(steps, 4) << events;
    EXPECT_LT(steps, 20) << events;
    // x ends at 3, and the loop adds 0 + 1 + ... + 99 = 4950.
    EXPECT_EQ(sgs_GlobalInt(C, "x"), 3 + 4950);
}

// Plain copies of the variables reported by the walk, compared only by type and pointer.
struct Edge {
    sgs_Variable parent;
    sgs_Variable child;
};

void recordEdge(void* ud, sgs_Context*, sgs_Variable* parent, sgs_Variable* child)
{
    static_cast<std::vector<Edge>*>(ud)->push_back({*parent, *child});
}

TEST_F(Engine, WalkObjectsReportsReferencesOfHostObjectsScriptsAndThreads)
{
    sgs_Variable host;
    sgs_CreateObject(C, &host, new Counter(), &counterIface);
    sgs_Variable key;
    sgs_InitString(C, &key, "held");
    run("global list = [{}];");
    sgs_Variable list;
    ASSERT_TRUE(sgs_GetGlobalByName(C, "list", &list));
    sgs_Variable inner;
    ASSERT_TRUE(sgs_GetIndex(C, list, sgs_MakeInt(0), &inner, 0));
    // host.held = inner, an edge that only the interface's gcmark can report.
    sgs_SetIndex(C, host, key, inner, 1);
    sgs_Context* T = sgs_ForkState(C, 0);
    // T's stack now holds list, giving an edge from the thread to list.
    sgs_PushVariable(T, list);

    std::vector<Edge> edges;
    sgs_WalkObjects(C, recordEdge, &edges);
    // Counts recorded edges whose parent and child match by type and data pointer.
    auto count = [&](const sgs_Variable& parent, const sgs_Variable& child) {
        int n = 0;
        for (const Edge& e : edges)
            n += e.parent.type == parent.type && e.parent.data.P == parent.data.P
                && e.child.type == child.type && e.child.data.P == child.data.P;
        return n;
    };
    EXPECT_EQ(count(host, inner), 1); // through the interface's gcmark
    EXPECT_EQ(count(list, inner), 1); // array element
    sgs_Variable thread {};
    thread.type = SGS_VT_THREAD;
    thread.data.T = T;
    EXPECT_EQ(count(thread, list), 1); // the forked context's stack
    // Edges point one way only: inner holds no reference to list.
    EXPECT_EQ(count(inner, list), 0);

    // Releases the fork and every variable the test acquired.
    sgs_ReleaseState(T);
    sgs_Release(C, &inner);
    sgs_Release(C, &list);
    sgs_Release(C, &key);
    sgs_Release(C, &host);
}

} // namespace
