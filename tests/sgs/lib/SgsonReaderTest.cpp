/*
 * Tests readSgson on its own: text is read into a DataGraph with a trust level and optional
 * DataLimits, then printed by graphText. When reading fails, the reported error offset is checked.
 * Trusted text may contain calls and non-string dict keys, while data-only text refuses both and
 * turns keys into strings early.
 */
#include "sgs/lib/SgsonReader.h"

#include "tests/sgs/lib/GraphText.h"

#include <gtest/gtest.h>

using namespace Brivell::sgs;

namespace {

// The value as text, or "fail@N" with the error position.
std::string read(std::string_view text, SgsonTrust trust, const DataLimits& limits = {})
{
    DataGraph g;
    size_t at = 0;
    // at receives the error offset when reading fails, and the test turns it into "fail@N".
    if (!readSgson(text, trust, limits, g, at))
        return "fail@" + std::to_string(at);
    return graphText(g);
}

} // namespace

TEST(SgsonReader, ReadsValuesContainersAndKeys)
{
    // Trusted text leaves dict key conversion to the engine's write; data-only converts early.
    struct Case {
        const char* text;
        const char* value;
        const char* trusted = nullptr;
    };
    // Where trusted is unset, both trust levels must give the same value text. The dict keys [3]
    // and [true] are where the two levels differ.
    const Case cases[] = {
        {"{a=1,\"b c\"=[2],[3]=4}", "{\"a\"=1,\"b c\"=[2],\"3\"=4}", "{\"a\"=1,\"b c\"=[2],3=4}"},
        {"map{[3]=4,x=5}", "map{3=4,\"x\"=5}"},
        {"map \n { [1] = 2 }", "map{1=2}"},
        {"{a=1,}", "{\"a\"=1}"},
        {"[1, 2 ,3,]", "[1,2,3]"},
        {"'x'", "\"x\""},
        {"\"a\\\"\\\\\\n\\x01\\xC3\\xA9\"", "\"a\"\\\n\x01\xC3\xA9\""},
        {" [ null , true,false ] ", "[null,true,false]"},
        {"-12", "-12"},
        {"0x10", "16"},
        {"1e+5", "100000r"},
        {"{[true]=1}", "{\"true\"=1}", "{true=1}"},
        {"{}", "{}"},
        {"[]", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text, SgsonTrust::DataOnly), c.value);
        // Each text is read at both trust levels against its own expected value.
        EXPECT_EQ(read(c.text, SgsonTrust::Trusted), c.trusted ? c.trusted : c.value);
    }
}

TEST(SgsonReader, RejectsBadTextAtItsPosition)
{
    struct Case {
        const char* text;
        const char* result;
    };
    // Unclosed containers and calls report offset 0, while an unclosed string reports the byte
    // just after its opening quote. Most other errors point at the offending character, as "[1 2]"
    // fails at the 2.
    const Case cases[] = {
        {"[1e5]", "fail@3"},
        {"", "fail@0"},
        {"nullx", "fail@5"},
        {"[true@]", "fail@5"},
        {"[ab cd]", "fail@4"},
        {"[1 2]", "fail@3"},
        {"{null=1}", "fail@1"},
        {"'a\\q'", "fail@3"},
        {"\"a\x01\"", "fail@2"},
        {"\"abc", "fail@1"},
        {"[\"a\\x\"]", "fail@5"},
        {"\"ab\\x4", "fail@6"},
        {"[1,2", "fail@0"},
        {"{a=[1", "fail@0"},
        {"{a=", "fail@0"},
        {"f(1,", "fail@0"},
        {" ", "fail@0"},
        {"{ab  ", "fail@5"},
        {"1 2", "fail@2"},
        {"{a}", "fail@2"},
        {"[,]", "fail@1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text, SgsonTrust::Trusted), c.result);
    }
}

TEST(SgsonReader, CallsOnlyInTrustedText)
{
    EXPECT_EQ(
        read("[event(true),sym_get(\"print\")]", SgsonTrust::Trusted), "[event(true),sym_get(\"print\")]");
    EXPECT_EQ(read("f()", SgsonTrust::Trusted), "f()");
    EXPECT_EQ(read("[event ( true ),f\n()]", SgsonTrust::Trusted), "[event(true),f()]");
    // Even a call with a space before its parenthesis is refused at its start when the text is
    // data-only.
    EXPECT_EQ(read("f ()", SgsonTrust::DataOnly), "fail@0");
    EXPECT_EQ(read("[event(true)]", SgsonTrust::DataOnly), "fail@1");
    // In data-only text an array is refused as a key of a dict and of a map alike, at the bracket
    // that opens it.
    EXPECT_EQ(read("{[[1]]=2}", SgsonTrust::DataOnly), "fail@1");
    EXPECT_EQ(read("map{[[1]]=2}", SgsonTrust::DataOnly), "fail@4");
}

TEST(SgsonReader, LimitsBoundDepthAndSize)
{
    DataLimits limits;
    limits.depth = 2;
    // A depth of 2 allows two nested arrays, and a third level fails.
    EXPECT_EQ(read("[[1]]", SgsonTrust::DataOnly, limits), "[[1]]");
    EXPECT_NE(read("[[[1]]]", SgsonTrust::DataOnly, limits).rfind("fail", 0), std::string::npos);
    // The limits are reset to their defaults so each check lowers only one bound.
    limits = {};
    limits.stringLength = 3;
    EXPECT_EQ(read("'abc'", SgsonTrust::DataOnly, limits), "\"abc\"");
    EXPECT_NE(read("'abcd'", SgsonTrust::DataOnly, limits).rfind("fail", 0), std::string::npos);
    limits = {};
    limits.elementCount = 2;
    EXPECT_NE(read("[1,2,3]", SgsonTrust::DataOnly, limits).rfind("fail", 0), std::string::npos);
    // A deep trusted text stops at its own bound instead of overflowing the stack.
    const std::string deep(100000, '[');
    // With sgsonTrustedLimits, 100000 open brackets end in a failure and not in unbounded
    // recursion.
    EXPECT_NE(read(deep, SgsonTrust::Trusted, sgsonTrustedLimits).rfind("fail", 0), std::string::npos);
}
