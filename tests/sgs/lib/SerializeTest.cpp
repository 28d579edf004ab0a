/*
 * Tests the engine's serializer and readers in modes 1, 2 and 3 (SGSON text), from C and from
 * script. The helpers serialized and roundTrip drive the C API on a harness's stack and empty it
 * before and after use, so index 0 is the evaluated value or the pushed bytes and -1 is the newest
 * result. hexOf turns bytes into text for comparison with the reference tables. The tests check
 * exact bytes, and check that the full reader (sgs_UnserializeExt) and the data-only reader
 * (sgs_UnserializeData, with caller limits) read those bytes back to the same bytes. They also
 * check resumed threads, and the warnings and errors that the harness collects into its text.
 */
#include "tests/sgs/lib/ReferenceBytes.h"
#include "tests/sgs/lib/ScriptHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace Brivell::sgs;

namespace {

// Each byte becomes two lowercase hex digits, joined by single spaces, so the bytes 0x4f 0x00 give
// "4f 00" and empty input gives "".
std::string hexOf(std::string_view bytes)
{
    std::string out;
    // The largest piece is a space, two digits and the terminator, which fits exactly four chars.
    char buf[4];
    for (const char c : bytes) {
        // Converting through uint8_t first stops a negative char from sign-extending into more
        // digits. The leading space is left out only while out is still empty, which means only
        // for the first byte.
        std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", unsigned(uint8_t(c)));
        out += buf;
    }
    return out;
}

// Evaluates `expression` and serializes the value; "null" when the serializer gave none.
std::string serialized(ScriptHarness& h, const std::string& expression, int mode)
{
    // With the stack emptied, the evaluated value is sure to land at index 0, which the serializer
    // call below reads.
    sgs_SetStackSize(h.C, 0);
    // Wrapping the expression in a return statement makes it the value; anything other than
    // exactly one returned value counts as a failed evaluation.
    if (sgs_EvalString(h.C, ("return " + expression + ";").c_str()) != 1)
        return "eval failed";
    // The value on top after this call decides the result: a string is the serialized output, and
    // any non-string (as when the mode is refused) maps to "null".
    sgs_SerializeExt(h.C, sgs_StackItem(h.C, 0), mode);
    const sgs_Variable out = sgs_StackItem(h.C, -1);
    // The string accessors take a non-const pointer, hence the cast on the local copy.
    std::string result = out.type == SGS_VT_STRING
        ? std::string(sgs_GetStringPtrP(const_cast<sgs_Variable*>(&out)),
            size_t(sgs_GetStringSizeP(const_cast<sgs_Variable*>(&out))))
        : "null";
    // The stack is left empty so the next helper call or test step starts from index 0 again.
    sgs_SetStackSize(h.C, 0);
    return result;
}

// Reads bytes back (full or data-only reader) and writes the value again in mode 2.
std::string roundTrip(ScriptHarness& h, const std::string& bytes, int mode, bool dataOnly)
{
    // The bytes pushed here sit at index 0 for the reader, which pushes the value it rebuilds on
    // top.
    sgs_SetStackSize(h.C, 0);
    sgs_PushStringBuf(h.C, bytes.data(), sgs_SizeVal(bytes.size()));
    // Both readers return success as a truth value. Writing the result again in mode 2, below,
    // lets input in any mode be compared with mode-2 bytes.
    const bool ok = dataOnly ? sgs_UnserializeData(h.C, sgs_StackItem(h.C, 0), mode, nullptr)
                             : sgs_UnserializeExt(h.C, sgs_StackItem(h.C, 0), mode);
    // The early return leaves the pushed bytes on the stack; every helper empties the stack first,
    // so this does not leak into the next call.
    if (!ok)
        return "failed";
    sgs_SerializeExt(h.C, sgs_StackItem(h.C, -1), 2);
    sgs_Variable out = sgs_StackItem(h.C, -1);
    std::string result = out.type == SGS_VT_STRING
        ? std::string(sgs_GetStringPtrP(&out), size_t(sgs_GetStringSizeP(&out)))
        : "null";
    sgs_SetStackSize(h.C, 0);
    return result;
}

} // namespace

TEST(Serialize, Mode2WritesTheReferenceBytes)
{
    ScriptHarness h;
    for (const ReferenceBytes& v : mode2Reference) {
        SCOPED_TRACE(v.expression);
        // Each reference value must serialize to exactly the table's hex.
        EXPECT_EQ(hexOf(serialized(h, v.expression, 2)), v.hex);
        EXPECT_EQ(hexOf(serialized(h, v.expression, 0)), v.hex); // outside a serialization, mode 0 is 2
    }
    // None of the reference values may raise a warning or an error.
    EXPECT_EQ(h.text, "");
}

TEST(Serialize, Mode2ReusesValuesAndWritesSharedContainersOnce)
{
    ScriptHarness h;
    struct Case {
        const char* expression;
        size_t size;
    };
    // The array-in-array case writes the inner [1] twice because they are two separate arrays; the
    // sizes are fixed totals of the mode-2 output.
    const Case cases[] = {{"[1, 2, 3]", 127}, {"[[1], [1]]", 184}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(serialized(h, c.expression, 2).size(), c.size);
    }
    // Here one array x is stored twice, so the size below is smaller than for two equal but
    // separate arrays.
    const std::string shared = serialized(h, "(function(){ x = [1]; return [x, x]; })()", 2);
    EXPECT_EQ(shared.size(), 184u - 40u); // the second inner array is not written again (27 + 13 bytes)
    // A dict holding itself must end in a finite output, which these exact bytes pin down.
    const std::string cyclic = serialized(h, "(function(){ d = {}; d.self = d; return d; })()", 2);
    EXPECT_EQ(hexOf(cyclic),
        "4f 00 00 00 00 04 00 ff ff ff ff 64 69 63 74 00 50 04 04 00 00 00 73 65 6c 66 "
        "5b 00 00 00 00 01 00 00 00 00 00 00 00 52 00 00 00 00");
}

// Containers nested far deeper than any native stack could recurse (under the sanitizers too) are
// written and read back; a callback object inside still works at every depth.
TEST(Serialize, Mode2WritesContainersNestedAnyDepth)
{
    ScriptHarness h;
    // The while loop follows k links down to the innermost empty array, so d counts all 20000
    // levels. The second line checks three things after reading: an array used as a map key
    // survives; the value stored under that key still holds the very same outer dict (===); and
    // the event keeps its signaled state.
    EXPECT_EQ(h.run("a = []; for(i = 0; i < 20000; i++){ b = [{ k = a, m = map{} }]; a = b; }"
                    "a[0].m[[1]] = [a[0]]; a[0].e = event(true);"
                    "u = unserialize(serialize(a)); d = 0;"
                    "while(u.size){ u = u[0].k; d++; } println(d);"
                    "u = unserialize(serialize(a)); k = get_keys(u[0].m)[0];"
                    "println(k[0], u[0].m[k][0] === u[0], u[0].e.signaled);"),
        "20000\n1truetrue\n");
}

TEST(Serialize, ClassInstancesKeepTheirClass)
{
    ScriptHarness h;
    // The class must exist in the engine before an instance can be written, and the reader later
    // resolves it by name.
    h.run("class Foo { function __construct(x){ this.x = x; } function get(){ return this.x; } }");
    const std::string bytes = serialized(h, "new Foo(5)", 2);
    EXPECT_EQ(hexOf(bytes),
        "50 04 03 00 00 00 46 6f 6f 53 00 00 00 00 4f 00 00 00 00 04 01 01 00 00 00 64 69 63 74 00 "
        "50 04 01 00 00 00 78 50 02 05 00 00 00 00 00 00 00 5b 02 00 00 00 03 00 00 00 04 00 00 00 "
        "52 02 00 00 00");
    // The bytes are read back in the same engine, where Foo is still defined.
    sgs_PushStringBuf(h.C, bytes.data(), sgs_SizeVal(bytes.size()));
    ASSERT_TRUE(sgs_UnserializeExt(h.C, sgs_StackItem(h.C, -1), 2));
    // Storing the value as a global lets the script below reach it; calling get() proves the
    // methods come from the restored class link.
    sgs_SetGlobalByName(h.C, "restored", sgs_StackItem(h.C, -1));
    // The stack is emptied before run so the script does not see leftover values.
    sgs_SetStackSize(h.C, 0);
    EXPECT_EQ(h.run("println(restored.get());"), "5\n");
}

TEST(Serialize, Mode2RoundTripsThroughBothReaders)
{
    ScriptHarness h;
    for (const ReferenceBytes& v : mode2Reference) {
        SCOPED_TRACE(v.expression);
        // The reference hex is turned back into raw bytes for the readers.
        const std::string bytes = bytesOfHex(v.hex);
        // Reading and writing again must give the input byte for byte, so the full reader keeps
        // everything the writer encodes.
        EXPECT_EQ(roundTrip(h, bytes, 2, false), bytes);
        if (v.graph) { // the data-only reader refuses code symbols
            EXPECT_EQ(roundTrip(h, bytes, 2, true), bytes);
        }
    }
    // These values hold no functions or objects, so both readers must accept them and give back
    // identical bytes.
    for (const char* e :
        {"[1, 2, 3]", "[[1], [1]]", "{a=1.25, b=[true, null, {c=\"x\"}], m=map{[2.5]=[1]}}"}) {
        SCOPED_TRACE(e);
        const std::string bytes = serialized(h, e, 2);
        EXPECT_EQ(roundTrip(h, bytes, 2, false), bytes);
        EXPECT_EQ(roundTrip(h, bytes, 2, true), bytes);
    }
}

TEST(Serialize, Mode1WritesTheReferenceBytesAndReadsThemBack)
{
    ScriptHarness h;
    for (const ReferenceBytes& v : mode1Reference) {
        SCOPED_TRACE(v.expression);
        // Mode-1 output has its own reference table, separate from mode 2.
        const std::string bytes = serialized(h, v.expression, 1);
        EXPECT_EQ(hexOf(bytes), v.hex);
        sgs_PushStringBuf(h.C, bytes.data(), sgs_SizeVal(bytes.size()));
        ASSERT_TRUE(sgs_UnserializeExt(h.C, sgs_StackItem(h.C, -1), 1));
        // The value is written again in mode 1, not mode 2 as roundTrip does, so the mode-1 reader
        // and writer are checked against each other.
        sgs_SerializeExt(h.C, sgs_StackItem(h.C, -1), 1);
        sgs_SizeVal size = 0;
        // sgs_ToStringBuf reads the new top, which is the mode-1 bytes just written.
        const char* again = sgs_ToStringBuf(h.C, -1, &size);
        EXPECT_EQ(std::string(again, size_t(size)), bytes);
        // Each pass pushes three values, so the stack is emptied before the next reference value.
        sgs_SetStackSize(h.C, 0);
    }
    EXPECT_EQ(h.text, "");
}

TEST(Serialize, SgsonTextCompactAndPretty)
{
    ScriptHarness h;
    // The expected texts fix the writer's exact spacing and number format. Number-only arrays are
    // joined by ", " and mixed ones by ",", and the long array has no space after its sixteenth
    // element. Reals show six significant digits, as 1/3 gives 0.333333 and 123456789.0 gives
    // 1.23457e+08.
    const ScriptCase cases[] = {
        {"println(serialize({a=1,b=[2]}, 3));", "{a=1,b=[2]}\n"},
        {"println(serialize({\"a b\"=1.5, c=null, d=true}, 3));", "{\"a b\"=1.5,c=null,d=true}\n"},
        {"println(serialize(map{[1]=2,a=3,[\"x y\"]=4,[true]=5}, 3));",
            "map{[1]=2,a=3,\"x y\"=4,[true]=5}\n"},
        {"println(serialize([1,2,3], 3));", "[1, 2, 3]\n"},
        {"println(serialize([1,\"a\",{},[]], 3));", "[1,\"a\",{},[]]\n"},
        {"println(serialize(print, 3));", "sym_get(\"print\")\n"},
        // every library function is a symbol under its own name
        {"println(serialize([string_cut, re_match, fmt_pack, sqrt, json_encode, hash_fnv, sgson_encode], "
         "3));",
            "[sym_get(\"string_cut\"),sym_get(\"re_match\"),sym_get(\"fmt_pack\"),sym_get(\"sqrt\"),"
            "sym_get(\"json_encode\"),sym_get(\"hash_fnv\"),sym_get(\"sgson_encode\")]\n"},
        {"println(serialize(event(true), 3));", "event(true)\n"},
        {"println(serialize([2.0, 0.1, 1e+20, -0.0, 1/3, 123456789.0], 3));",
            "[2, 0.1, 1e+20, -0, 0.333333, 1.23457e+08]\n"},
        {"println(serialize(\"a\\\"\\\\\\n\" $ chr(1) $ chr(0xC3) $ chr(0xA9), 3));",
            "\"a\\\"\\\\\\n\\x01\\xC3\\xA9\"\n"},
        {"a = []; for(i = 1; i <= 18; i++) a.push(i); println(serialize(a, 3));",
            "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,17, 18]\n"},
        {"println(sgson_encode({a=[1,\"s\",{b=2}], m=map{[1]=2}}, \"  \"));",
            "{\n  a = [\n    1,\n    \"s\",\n    {\n      b = 2\n    }\n  ],\n  m = map{\n    [1] = 2\n  "
            "}\n}\n"},
        {"println(sgson_encode([1, 2, null]));", "[1, 2, null]\n"},
    };
    // All cases share one engine, and globals such as a stay set between cases without changing
    // the later results.
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(h.run(c.code), c.expected);
    }
}

TEST(Serialize, SgsonReadsBackAndReportsPositions)
{
    // Each script gets a fresh engine. The SGSON key [3] becomes the text key "3" in the JSON
    // output, and "[1e5]" reads back as null with no message, while sgson_decode warns with the
    // failing position and the rest of the text.
    expectScripts({
        {"v = unserialize(\"{a=1,\\\"b c\\\"=[2],[3]=4}\", 3); println(json_encode(v));",
            "{\"a\":1,\"b c\":[2],\"3\":4}\n"},
        {"v = unserialize(\"map{[3]=4,x=5}\", 3); println(v);", "[map]{3=4,x=5}\n"},
        {"println(unserialize(\"{a=1,}\", 3));", "{a=1}\n"},
        {"println(unserialize(\"'x'\", 3));", "x\n"},
        {"println(unserialize(\"[1e5]\", 3));", "null\n"},
        {"println(unserialize(\"[event(true)]\", 3));", "[event]\n"},
        {"println(sgson_decode(\"sym_get('print')\") === print);", "true\n"},
        {"println(sgson_decode(\"[1,,2]\"));",
            "Warning: sgson_decode(): failed to parse SGSON (position 3, ,2]...\nnull\n"},
        {"v = {a=[1,2,{b=\"x\"}], m=map{[true]=1.5}}; println(serialize(sgson_decode(sgson_encode(v))) == "
         "serialize(v));",
            "true\n"},
    });
}

TEST(Serialize, FunctionsAndClosuresRoundTripInMode2)
{
    // Plain functions round-trip in modes 2 and 1. A closure keeps its type and captured value in
    // mode 2, but mode 1 refuses it with an error.
    expectScripts({
        {"f = unserialize(serialize(function(a, b){ return a * b + 1; })); println(f(3, 4));", "13\n"},
        {"n = 5; c = function(x) use(n){ return x + n; }; d = unserialize(serialize(c)); println(d(1), "
         "typeof(d));",
            "6closure\n"},
        {"println(unserialize(serialize(function(x){ return x; }, 1), 1)(7));", "7\n"},
        // rebuilt code does not know its file, nested functions included
        {"k = unserialize(serialize(function(){\n return function(){ return sys_backtrace()[1]; }; })); "
         "printvar(k); println(k()());",
            "SGS function <anonymous> defined at <anonymous>:1\n{func=<anonymous "
            "function>,line=2,file=<anonymous>}\n"},
        {"n = 1; println(serialize(function() use(n){ return n; }, 1));",
            "Error: serialize(): cannot serialize object of type 'closure'\nnull\n"},
        // a cell shared by two closures is written once and stays shared
        {"function mk() { var n = 1; return [function() use(n){ n += 10; return n; }, function() use(n){ "
         "return n; }]; }"
         "s = serialize(mk()); p = unserialize(s); same = serialize(p) == s; p[0](); println(p[1](), \" \", "
         "same);",
            "11 true\n"},
        // the shared cell holds one of the closures sharing it
        {"function mk() { var f = null; f = function() use(f){ return f; }; var g = function() use(f){ "
         "return f; };"
         " return [g, f]; } p = unserialize(serialize(mk())); println(p[0]() === p[1], p[1]() === p[1]);",
            "truetrue\n"},
    });
}

// Coroutines and managed threads in mode 2: a copy resumes from the point the original had reached.
TEST(Serialize, ThreadsResumeWhereTheyWereSerialized)
{
    // Worked trace of the first case: resume with 4 yields 0, and the next resume yields 1. The
    // copy then continues with i=2 (t=3) and i=3 (t=6), then returns "done". The original is
    // unaffected and yields 3. In the counter case the copy sets n=100 and yields 101, then 102,
    // while the original still yields 12. In the va_arg case hits becomes 6 because the copied
    // frame keeps its three arguments, and d2 === e shows that the dict is shared between the
    // frame and the data.
    expectScripts({
        {"function gen(n) { var t = 0; for (var i = 0; i < n; ++i) { t += i; yield(t); } return \"done\"; }"
         "co = co_create(gen); co_resume(co, 4); co_resume(co); copy = unserialize(serialize(co));"
         "println(co_resume(copy), co_resume(copy), co_resume(copy), \" \", co_resume(co), copy.can_resume);",
            "36done 3false\n"},
        // the suspended frame and its closure share the captured variable, and so does the copy
        {"function counter() { var n = 10; var up = function() use(n) { n += 1; return n; };"
         " while (true) { var r = yield(up()); if (r) n = r; } }"
         "c = co_create(counter); co_resume(c); copy = unserialize(serialize(c));"
         "println(co_resume(copy, 100), co_resume(copy), \" \", co_resume(c));",
            "101102 12\n"},
        // not started yet: the arguments of the first resume reach it
        {"f = co_create(function(a, b) { yield(a + b); return a * b; }); g = unserialize(serialize(f));"
         "println(g.can_resume, co_resume(g, 3, 4), co_resume(g, 0), \" \", f.can_resume);",
            "true712 true\n"},
        // extra arguments, the thread named from inside, and values shared with the rest of the data
        {"function v(a) { var d = {hits = 0}; while (true) { d.hits += va_arg_count(); yield(d, "
         "va_get_arg(1)); } }"
         "co = co_create(v); var d = co_resume(co, 1, \"x\", 3); box = [co, d];"
         "copy = unserialize(serialize(box)); d2 = copy[1]; (e, a) = co_resume(copy[0]);"
         "println(d2 === e, \" \", e.hits, \" \", a, \" \", d.hits);",
            "true 6 x 3\n"},
        // a managed thread goes to the context that reads it, which processes it from then on
        {"t = thread function() { var k = 0; while (true) { print(\"k\", k++, \" \"); yield(); } }();"
         "u = unserialize(serialize(t)); println(); process_threads(0); println(); abort(t, u);"
         "println(process_threads(0));",
            "k0 \nk1 k1 \n0\n"},
        // a coroutine's own managed threads come with it and keep running under the copy
        {"co = co_create(function() { subthread function() { var k = 0; while (true) { print(k++, \" \"); "
         "yield(); } }(); while (true) { process_threads(0); yield(); } });"
         "co_resume(co); println(); copy = unserialize(serialize(co)); co_resume(copy); co_resume(copy);"
         "println(); co_resume(co); println();",
            "0 1 \n2 3 \n2 \n"},
        {"println(serialize(_T));",
            "Error: serialize(): failed to serialize thread - C functions in stack\nnull\n"},
        {"co = co_create(function() { yield(); }); co_resume(co); println(serialize(co, 1));",
            "Error: serialize(): serialization mode 1 does not support thread serialization\nnull\n"},
        {"co = co_create(function() { yield(); }); println(serialize(co, 3));",
            "Warning: serialize(): serialization mode 3 (SGSON text) does not support thread "
            "serialization\nnull\n"},
    });
}

// A thread image needs no more than the functions it carries and the globals of the reader.
TEST(Serialize, ThreadsResumeInAFreshEngine)
{
    // The image is copied out of the first engine into a std::string, because that engine is
    // destroyed when its block ends.
    std::string image;
    {
        ScriptHarness first;
        // a function expression is written as code (a function statement would be written by name)
        EXPECT_EQ(
            first.run("walk = function(list) { for (var i = 0; i < list.size; ++i) yield(list[i] * scale);"
                      " return \"end\"; }; global scale = 2; co = co_create(walk); co_resume(co, [1, 2, 3]);"
                      " global img = serialize(co);"),
            "");
        // The global holds the string written by serialize. Its bytes are copied, and then the
        // reference taken by sgs_GetGlobalByName is released.
        sgs_Variable v;
        ASSERT_TRUE(sgs_GetGlobalByName(first.C, "img", &v));
        image.assign(sgs_GetStringPtrP(&v), size_t(sgs_GetStringSizeP(&v)));
        sgs_Release(first.C, &v);
    }
    ScriptHarness second;
    sgs_Variable v;
    // A new engine string is built from the saved bytes and stored as a global, so the script
    // below can read it.
    sgs_InitStringBuf(second.C, &v, image.data(), sgs_SizeVal(image.size()));
    sgs_SetGlobalByName(second.C, "img", v);
    sgs_Release(second.C, &v);
    // The first engine's resume yielded 1*2. The copy continues at i=1 using the reader's scale of
    // 10, so it yields 20 and then 30, returns "end", and can no longer resume.
    EXPECT_EQ(second.run("global scale = 10; co = unserialize(img);"
                         "println(co_resume(co), co_resume(co), co_resume(co), co.can_resume);"),
        "2030endfalse\n");
}

// Damaged thread images are refused with a warning (or read as some other thread), never a crash.
TEST(Serialize, DamagedThreadImagesAreChecked)
{
    ScriptHarness h;
    // The image carries a closure with a captured cell and two frame arguments, so the damaged
    // variants below touch several record kinds.
    h.run("function f(a) { var n = 1; var g = function() use(n) { return n; }; yield(g, a); return n; }"
          "co = co_create(f); co_resume(co, 5, 6); global img = serialize(co);");
    sgs_Variable v;
    ASSERT_TRUE(sgs_GetGlobalByName(h.C, "img", &v));
    const std::string image(sgs_GetStringPtrP(&v), size_t(sgs_GetStringSizeP(&v)));
    sgs_Release(h.C, &v);
    // Every prefix, and every variant with one byte overwritten by 0xff, is handed to the reader.
    // The test passes as long as nothing aborts.
    for (size_t i = 0; i < image.size(); ++i) {
        for (const std::string& damaged :
            {image.substr(0, i), image.substr(0, i) + '\xff' + image.substr(i + 1)}) {
            sgs_PushStringBuf(h.C, damaged.data(), sgs_SizeVal(damaged.size()));
            sgs_Unserialize(h.C, sgs_StackItem(h.C, -1));
            // Two values are popped: the pushed bytes and the value the reader leaves on top.
            sgs_Pop(h.C, 2);
        }
    }
    // A final collection walks whatever the failed reads left behind.
    sgs_GCExecute(h.C);
}

TEST(Serialize, ModesAndFailuresAreReported)
{
    ScriptHarness h;
    // Modes 4 and -1 are outside the accepted range; each gets its own error, and the helper maps
    // the missing output to "null".
    EXPECT_EQ(serialized(h, "5", 4), "null");
    EXPECT_EQ(serialized(h, "5", -1), "null");
    EXPECT_EQ(h.text, "Error: sgs_SerializeExt: bad mode (4)\nError: sgs_SerializeExt: bad mode (-1)\n");
    // Mode 1 gives up on 300 nested arrays as too deep, while mode 2 wrote 20000 levels in the
    // earlier test.
    const ScriptCase cases[] = {
        {"println(serialize(1, 4));", "Error: serialize(): bad serialization mode\nnull\n"},
        {"println(unserialize(\"x\", 0));", "Error: unserialize(): bad serialization mode\nnull\n"},
        {"println(serialize([1, toptr(5)]));", "Warning: serialize(): Cannot serialize pointers\nnull\n"},
        {"println(serialize(toptr(5), 1));",
            "Error: serialize(): serialization mode 1 does not support pointer serialization\nnull\n"},
        {"println(serialize(function(){}, 3));",
            "Warning: serialize(): serialization mode 3 (SGSON text) does not support function "
            "serialization\nnull\n"},
        {"d = {}; d.d = d; println(serialize(d, 3));",
            "Warning: serialize(): data nesting too deep (recursive structure?)\nnull\n"},
        {"a = []; for(i = 0; i < 300; i++) a = [a]; println(serialize(a, 1));",
            "Warning: serialize(): data nesting too deep (recursive structure?)\nnull\n"},
        {"println(unserialize(\"\"));",
            "Error: unserialize(): sgs_Unserialize: variable does not resolve to a non-empty string\nnull\n"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(h.run(c.code), c.expected);
    }
}

TEST(Serialize, TrustedReaderChecksEveryField)
{
    ScriptHarness h;
    struct Case {
        const char* hex;
        const char* message;
    };
    const Case cases[] = {
        {"50 02 05 00", "failed to unserialize: incomplete data"},
        {"52 05 00 00 00", "failed to unserialize: error in data"},
        {"50 04 03 00 00 00 66 6f 6f 53 00 00 00 00 52 01 00 00 00",
            "failed to unserialize: could not map name (foo)"},
        {"4f 00 00 00 00 03 00 ff ff ff ff 66 6f 6f 00 52 00 00 00 00",
            "failed to unserialize: could not create object from function"},
        {"4f ff ff ff 7f 04 00 ff ff ff ff", "failed to unserialize: incomplete data"},
        {"50 00", ""}, // no result record: null without a message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        h.text.clear();
        // Each damaged input must be refused by the full reader before anything is written back.
        EXPECT_EQ(roundTrip(h, bytesOfHex(c.hex), 2, false), "failed");
        // Only the start of the text is compared: "Warning: " (9 chars) plus the message. With an
        // empty message the first 9 chars must be "", so the text must be entirely empty.
        EXPECT_EQ(h.text.substr(0, 9 + std::string(c.message).size()),
            std::string(*c.message ? "Warning: " : "") + c.message);
    }
}

TEST(Serialize, DataOnlyReaderRefusesCodeWithOneWarning)
{
    ScriptHarness h;
    // If evil were ever called it would print "called" into the text, so the exact text checks
    // below prove that no call happened.
    h.run("function evil(){ println(\"called\"); return {}; }");
    struct Case {
        const char* why;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"symbol", bytesOfHex("50 04 05 00 00 00 70 72 69 6e 74 53 00 00 00 00 52 01 00 00 00"),
            "Warning: failed to unserialize: error in data\n"},
        {"constructor call", bytesOfHex("4f 00 00 00 00 04 00 ff ff ff ff 65 76 69 6c 00 52 00 00 00 00"),
            "Warning: failed to unserialize: error in data\n"},
        {"truncated", bytesOfHex("50 04 10 00 00 00 61"),
            "Warning: failed to unserialize: incomplete data\n"},
        {"empty", "", "Warning: failed to unserialize: incomplete data\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        h.text.clear();
        EXPECT_EQ(roundTrip(h, c.bytes, 2, true), "failed");
        // Each refusal produces exactly one warning line and nothing else.
        EXPECT_EQ(h.text, c.message);
    }
    h.text.clear();
    // Mode-3 text with a call expression is refused by the data-only reader too.
    EXPECT_EQ(roundTrip(h, "{a=evil()}", 3, true), "failed");
    EXPECT_EQ(h.text, "Warning: failed to unserialize: error in data\n");
}

TEST(Serialize, DataOnlyReaderTakesModes1And3)
{
    ScriptHarness h;
    const std::string mode1 = serialized(h, "{a=[1,\"x\"], m=map{[true]=2.5}}", 1);
    const std::string expected = serialized(h, "{a=[1,\"x\"], m=map{[true]=2.5}}", 2);
    // Mode-1 bytes and mode-3 text of the same value, read by the data-only reader, must give the
    // same mode-2 bytes as writing the value directly.
    EXPECT_EQ(roundTrip(h, mode1, 1, true), expected);
    EXPECT_EQ(roundTrip(h, "{a=[1,'x'],m=map{[true]=2.5}}", 3, true), expected);
    // An event is an object, which the data-only reader refuses even in mode 1.
    EXPECT_EQ(roundTrip(h, serialized(h, "event(true)", 1), 1, true), "failed");
    EXPECT_EQ(h.text, "Warning: failed to unserialize: error in data\n");
}

TEST(Serialize, DataOnlyLimitsComeFromTheCaller)
{
    ScriptHarness h;
    const std::string bytes = serialized(h, "[[[1]]]", 2);
    // [[[1]]] has three levels of nesting, so a depth bound of 2 refuses it.
    sgs_UnserializeLimits limits {1 << 20, 65536, 65536, 65536, 2, 0};
    sgs_PushStringBuf(h.C, bytes.data(), sgs_SizeVal(bytes.size()));
    EXPECT_FALSE(sgs_UnserializeData(h.C, sgs_StackItem(h.C, -1), 2, &limits));
    limits.max_depth = 3;
    // The pushed bytes are addressed at -2, one below the value that the failed read left on top;
    // with a bound of 3 the same bytes now read.
    EXPECT_TRUE(sgs_UnserializeData(h.C, sgs_StackItem(h.C, -2), 2, &limits));
    sgs_SetStackSize(h.C, 0);
}

// The bound is per container, in every mode: three containers of three entries pass under a bound
// of three where one of four does not.
TEST(Serialize, DataOnlyContainerSizeBoundsEachContainer)
{
    ScriptHarness h;
    // The sixth field bounds each container at three entries, with a depth bound of 64 to spare.
    sgs_UnserializeLimits limits {1 << 20, 65536, 65536, 65536, 64, 3};
    const struct {
        std::string value;
        bool read;
    } cases[] = {
        {"[[1,2,3], {a=1,b=2,c=3}, map{[1]=1,[2]=2,[3]=3}]", true},
        {"[1,2,3,4]", false},
        {"{a=1,b=2,c=3,d=4}", false},
        {"[map{[1]=1,[2]=2,[3]=3,[true]=4}]", false},
        {"array_sized(4)", false},
    };
    for (const auto& c : cases)
        for (const int mode : {1, 2, 3}) {
            // Every value is written and then read back in the same mode, so all three readers
            // apply the bound.
            const std::string bytes = serialized(h, c.value, mode);
            sgs_PushStringBuf(h.C, bytes.data(), sgs_SizeVal(bytes.size()));
            EXPECT_EQ(sgs_UnserializeData(h.C, sgs_StackItem(h.C, -1), mode, &limits) != 0, c.read)
                << c.value << " mode " << mode;
            sgs_SetStackSize(h.C, 0);
        }
    limits.max_container_size = 0; // no bound of its own
    // With the container bound lifted, five entries read even though the other limits are
    // unchanged.
    const std::string big = serialized(h, "[1,2,3,4,5]", 2);
    sgs_PushStringBuf(h.C, big.data(), sgs_SizeVal(big.size()));
    EXPECT_TRUE(sgs_UnserializeData(h.C, sgs_StackItem(h.C, -1), 2, &limits));
    sgs_SetStackSize(h.C, 0);
}

TEST(Serialize, ObjectCallbacksSerializeThroughTheProtocol)
{
    ScriptHarness h;
    // A host type that rebuilds itself through the global "make_point(x, y)".
    static sgs_ObjInterface pointType = {"point", nullptr, nullptr, nullptr, nullptr, nullptr,
        [](sgs_Context* C, sgs_VarObj* obj) {
            // The object's data holds the two coordinates laid out as sgs_Int values, as set after
            // creation below.
            const auto* xy = static_cast<const sgs_Int*>(obj->data);
            sgs_Serialize(C, sgs_MakeInt(xy[0]));
            sgs_Serialize(C, sgs_MakeInt(xy[1]));
            // The two values written just before are taken as the arguments of a call to
            // make_point, which is how mode 3 prints it.
            sgs_SerializeObject(C, 2, "make_point");
            return SGS_SUCCESS;
        },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    sgs_Variable point;
    // The returned pointer is the object's own data area, sized for the two coordinates.
    auto* xy = static_cast<sgs_Int*>(sgs_CreateObjectIPA(h.C, &point, sizeof(sgs_Int) * 2, &pointType));
    xy[0] = 3;
    xy[1] = 4;
    sgs_SerializeExt(h.C, point, 3);
    EXPECT_STREQ(sgs_ToString(h.C, -1), "make_point(3, 4)");
    sgs_SerializeExt(h.C, point, 2);
    sgs_SizeVal size = 0;
    const char* bytes = sgs_ToStringBuf(h.C, -1, &size);
    // The mode-2 bytes end with the call record naming make_point; no make_point is defined, and
    // writing does not need it.
    EXPECT_EQ(hexOf({bytes, size_t(size)}),
        "50 02 03 00 00 00 00 00 00 00 50 02 04 00 00 00 00 00 00 00 "
        "4f 02 00 00 00 0a 00 ff ff ff ff 00 00 00 00 01 00 00 00 "
        "6d 61 6b 65 5f 70 6f 69 6e 74 00 52 02 00 00 00");
    // The handle filled in by creation is released here, then the output strings on the stack are
    // cleared.
    sgs_Release(h.C, &point);
    sgs_SetStackSize(h.C, 0);
    EXPECT_EQ(h.text, "");
}
