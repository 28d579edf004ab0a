/*
 * Runs scripts through json_encode and json_decode and compares the printed output, warnings
 * included. It then checks that the JSON functions become available by include in an engine
 * created with only the core library.
 */
#include "tests/sgs/lib/ScriptHarness.h"

using namespace Brivell::sgs;

TEST(JsonLibrary, EncodesValues)
{
    // Reals print with up to six significant digits, so 2.0 gives 2 and 1/3 gives 0.333333. A
    // map's int key is written as a JSON string key, and a dict containing itself stops with the
    // nesting warning.
    expectScripts({
        {"println(json_encode({a=[1,2.5,\"x\\\"y\"], b=null, c=true}));",
            "{\"a\":[1,2.5,\"x\\\"y\"],\"b\":null,\"c\":true}\n"},
        {"println(json_encode(2.0), json_encode(0.1), json_encode(1/3));", "20.10.333333\n"},
        {"println(json_encode(map{[1]=2}));", "{\"1\":2}\n"},
        {"println(json_encode(\"a\\\\b\\n\"));", "\"a\\\\b\n\"\n"},
        {"println(json_encode([]), json_encode({}));", "[]{}\n"},
        {"println(json_encode([print]));",
            "Warning: json_encode(): cannot encode functions, pointers or threads\nnull\n"},
        {"println(json_encode(1, 2));", "Warning: json_encode(): function expects 1 argument\nnull\n"},
        {"d = {}; d.d = d; println(json_encode(d));",
            "Warning: json_encode(): data nesting too deep (recursive structure?)\nnull\n"},
    });
}

TEST(JsonLibrary, DecodesStrictJson)
{
    // Whole-valued numbers decode as int, so 5.0 has type int and 1e2 prints 100. Text strict JSON
    // forbids, such as trailing data, a trailing comma, a leading zero or a plus sign, gives null.
    // With a prototype argument, decoded objects see its fields, but the prototype itself gets no
    // new keys.
    expectScripts({
        {"v = json_decode(\"{\\\"a\\\":[1,2.5,true,null],\\\"b\\\":\\\"x\\\"}\"); println(v.a[1], \" \", "
         "v.b, \" \", typeof(v.a[0]));",
            "2.5 x int\n"},
        {"println(typeof(json_decode(\"5.0\")), json_decode(\"1e2\"), json_decode(\"-0\"), "
         "json_decode(\"1.5e-1\"));",
            "int10000.15\n"},
        {"println(json_decode(\"[1] x\"), json_decode(\"[1,]\"), json_decode(\"01\"), json_decode(\"+1\"));",
            "nullnullnullnull\n"},
        {"println(json_decode(\"\\\"\\\\u00e9\\\"\") == chr(0xC3) $ chr(0xA9));", "true\n"},
        {"p = {kind=\"proto\"}; v = json_decode(\"[{\\\"a\\\":1},{}]\", p); println(v[0].kind, v[0].a, "
         "v[1].kind, isset(p, \"a\"));",
            "proto1protofalse\n"},
    });
}

TEST(JsonLibrary, LoadsThroughInclude)
{
    std::string out;
    sgs_Context* C = sgs_CreateEngine(); // only the core library: JSON comes from the include
    // The output callback appends each chunk to out, which is passed as the user data; the lambda
    // captures nothing, so it converts to a plain function pointer.
    sgs_SetOutputFunc(
        C,
        [](void* ud, sgs_Context*, const void* p, size_t n) {
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        },
        &out);
    sgs_ExecString(C, "include \"sgsjson\"; println(json_encode([1]));");
    sgs_DestroyEngine(C);
    EXPECT_EQ(out, "[1]\n");
}
