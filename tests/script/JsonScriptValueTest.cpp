/*
 * Tests conversions between parsed JSON documents and script values in both directions. The
 * describer script function d prints each leaf with its script type. fromJson parses text with
 * JsonDocument, converts the root with jsonToScriptValue into the global v and describes it.
 * toJson evaluates an expression into v and prints the tree from scriptValueToJson without
 * formatting. The cases cover integers against reals, the 64-bit range, containers, repeated keys,
 * values JSON cannot hold, containers inside themselves, nesting depth and round trips.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/JsonScriptValue.h"
#include "tests/script/ScriptTestContext.h"

using namespace Brivell;

namespace {

// Writes a value with the type of every leaf, so that integers and reals can be told apart.
const char* const describer = R"(
function d(v)
{
    if (is_array(v)) {
        var s = "[";
        foreach (i, e : v) s = s $ if(i, ",", "") $ d(e);
        return s $ "]";
    }
    if (is_dict(v)) {
        var s = "{", first = true;
        foreach (k, e : v) { s = s $ if(first, "", ",") $ k $ ":" $ d(e); first = false; }
        return s $ "}";
    }
    return typeof(v) $ " " $ v;
}
)";

// Lets JsonTree free the tree with cJSON_Delete on every return path.
struct JsonDelete {
    void operator()(cJSON* node) const { cJSON_Delete(node); }
};
using JsonTree = std::unique_ptr<cJSON, JsonDelete>;

class JsonScriptValueTest : public ::testing::Test {
protected:
    // Defines d before every test.
    void SetUp() override { script.run(describer); }

    // The JSON text as a script value, described.
    std::string fromJson(const std::string& text)
    {
        const std::optional<JsonDocument> document = JsonDocument::parse(text);
        // A parse failure shows up as this text in the comparison instead of a value.
        if (!document)
            return "invalid JSON";
        sgs_Variable value;
        jsonToScriptValue(&value, script.C, *document, document->root());
        sgs_SetGlobalByName(script.C, "v", value);
        // The global keeps the value; the local reference is released.
        sgs_Release(script.C, &value);
        return describeGlobal();
    }

    std::string describeGlobal() { return script.run("print(d(v));"); }

    // The value of a script expression as printed JSON.
    std::string toJson(const std::string& expression)
    {
        script.run(("global v = " + expression + ";").c_str());
        sgs_Variable value;
        sgs_GetGlobalByName(script.C, "v", &value);
        // A null tree means the conversion failed, reported as "no tree".
        JsonTree tree(scriptValueToJson(script.C, value));
        sgs_Release(script.C, &value);
        if (!tree)
            return "no tree";
        char* printed = cJSON_PrintUnformatted(tree.get());
        std::string text = printed;
        // cJSON allocated the printed text, so it is freed with cJSON_free.
        cJSON_free(printed);
        return text;
    }

    ScriptTestContext script;
};

TEST_F(JsonScriptValueTest, NumbersBecomeIntegersOrRealsAsWritten)
{
    struct Case {
        const char* json;
        const char* value;
    };
    // A decimal point or exponent makes a real, even for a whole number; "-0" has neither and
    // becomes the integer 0.
    const Case cases[] = {
        {"5", "int 5"},
        {"5.0", "real 5"},
        {"5e0", "real 5"},
        {"5.5", "real 5.5"},
        {"-0", "int 0"},
        {"0.0", "real 0"},
        {"-7", "int -7"},
        // Integers keep their exact 64-bit value, so saved ids and counters do not change.
        {"3000000000", "int 3000000000"},
        {"-9223372036854775808", "int -9223372036854775808"},
        {"9223372036854775807", "int 9223372036854775807"},
        // Beyond 64 bits: the 32-bit integer value the reader stored.
        {"9223372036854775808", "int 2147483647"},
        {"-99999999999999999999", "int -2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(fromJson(c.json), c.value);
    }
}

TEST_F(JsonScriptValueTest, OtherKindsAndContainers)
{
    struct Case {
        const char* json;
        const char* value;
    };
    const Case cases[] = {
        {"true", "bool true"}, {"false", "bool false"}, {"null", "null null"}, {R"("text")", "string text"},
        {"[]", "[]"}, {"{}", "{}"},
        {R"([1, [2.5, ["x"]], {"a": null}])", "[int 1,[real 2.5,[string x]],{a:null null}]"},
        {R"({"a": 1, "b": {"c": [true]}})", "{a:int 1,b:{c:[bool true]}}"},
        {R"({"a": 1, "a": 2})", "{a:int 2}"}, // a repeated member gives the second value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(fromJson(c.json), c.value);
    }
}

TEST_F(JsonScriptValueTest, NoDestinationPushesTheValue)
{
    const std::optional<JsonDocument> document = JsonDocument::parse("[1, 2]");
    ASSERT_TRUE(document);
    const sgs_StkIdx before = sgs_StackSize(script.C);
    // With a null destination the value is pushed instead: one new stack item, an array of two.
    jsonToScriptValue(nullptr, script.C, *document, document->root());
    ASSERT_EQ(sgs_StackSize(script.C), before + 1);
    EXPECT_EQ(sgs_ArraySize(sgs_StackItem(script.C, -1)), 2);
    sgs_Pop(script.C, 1);
}

TEST_F(JsonScriptValueTest, ScriptValuesBecomeJson)
{
    struct Case {
        const char* expression;
        const char* json;
    };
    const Case cases[] = {
        {"true", "true"},
        {"null", "null"},
        {"3", "3"},
        {"-2.5", "-2.5"},
        {R"("a\"b")", R"("a\"b")"},
        {"[1, [2, {}], \"x\"]", R"([1,[2,{}],"x"])"},
        {"{a = 1, b = [true]}", R"({"a":1,"b":[true]})"},
        // Only entries with string keys have a place in a JSON object.
        {"map{a = 1, [2] = \"x\"}", R"({"a":1})"},
        // Values JSON cannot hold are null.
        {"[print, function() {}, (function() { var x = 1; return function() use(x) { return x; }; })()]",
            "[null,null,null]"},
        // cJSON prints large integers with an exponent; they are written as digits instead.
        {"1152921504606846977", "1152921504606846977"},
        {"-1000000000000000", "-1000000000000000"},
        {"999999999999999", "999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(toJson(c.expression), c.json);
    }
}

TEST_F(JsonScriptValueTest, ContainerInsideItselfWritesNull)
{
    // Only a reference to a container still being written becomes null; the dict placed twice side
    // by side is written in full both times.
    EXPECT_EQ(toJson("(function() { var a = [1]; a.push(a); return a; })()"), "[1,null]");
    EXPECT_EQ(toJson("(function() { var d = {x = 1}; d.self = d; return [d, d]; })()"),
        R"([{"x":1,"self":null},{"x":1,"self":null}])");
}

TEST_F(JsonScriptValueTest, NestingTheReaderRefusesWritesNull)
{
    // nested(n) wraps the single value 1 in n arrays.
    const auto nested = [this](int depth) {
        return toJson("(function() { var a = [1]; for (var i = 1; i < " + std::to_string(depth)
            + "; ++i) a = [a]; return a; })()");
    };
    const std::string deepest = std::string(1000, '[') + "1" + std::string(1000, ']');
    EXPECT_EQ(nested(1000), deepest);
    ASSERT_TRUE(JsonDocument::parse(deepest));
    // At 1001 levels, the innermost array [1] is written as null, leaving 1000 brackets on each
    // side, the depth the reader accepts.
    EXPECT_EQ(nested(1001), "[" + std::string(999, '[') + "null" + std::string(1000, ']'));
}

TEST_F(JsonScriptValueTest, RoundTripKeepsIntegersAndReals)
{
    struct Case {
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"[3, 2.5, -0.125, 4294967296, 9007199254740993, -9223372036854775807]",
            "[int 3,real 2.5,real -0.125,int 4294967296,int 9007199254740993,int -9223372036854775807]"},
        {"{n = 2147483648, r = 0.1, s = \"t\"}", "{n:int 2147483648,r:real 0.1,s:string t}"},
        // A whole real is printed like an integer and comes back as one.
        {"3.0", "int 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Writes the value as JSON, then reads it back and describes it.
        EXPECT_EQ(fromJson(toJson(c.expression)), c.value);
    }
}

} // namespace
