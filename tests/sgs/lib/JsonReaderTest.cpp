/*
 * Feeds text to readJson and compares the rendered graph, with "fail" standing for a rejected
 * read. The accepted cases fix how numbers are typed: whole values become ints even with a
 * fraction or exponent, and values beyond int range become reals. A surrogate pair is kept as two
 * three-byte sequences rather than joined.
 */
#include "sgs/lib/JsonReader.h"

#include "tests/sgs/lib/GraphText.h"

#include <gtest/gtest.h>

using namespace Brivell::sgs;

namespace {

std::string read(std::string_view text)
{
    DataGraph g;
    return readJson(text, g) ? graphText(g) : "fail";
}

} // namespace

TEST(JsonReader, ReadsValues)
{
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"{\"a\":[1,2.5,\"x\\\"y\"],\"b\":null,\"c\":true}",
            "{\"a\"=[1,2.5r,\"x\"y\"],\"b\"=null,\"c\"=true}"},
        {" [ ] ", "[]"},
        {"5.0", "5"},
        {"1e2", "100"},
        {"-0", "0"},
        {"1.5e-1", "0.15r"},
        {"1e400", "infr"},
        {"9223372036854775808", "9.22337e+18r"},
        {"\"\\u00e9\\u4e2d\\/\\b\\f\\n\\r\\t\"", "\"\xC3\xA9\xE4\xB8\xAD/\b\f\n\r\t\""},
        {"\"\\ud83d\\ude00\"", "\"\xED\xA0\xBD\xED\xB8\x80\""},
        {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
        {"false", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text), c.value);
    }
}

TEST(JsonReader, RejectsNonStrictText)
{
    for (const char* text : {"[1] x", "[1,]", "+1", "01", "1.", "1e", "\"a\x01\"", "\"\\x41\"", "{a:1}", "",
             "nul", "{\"a\" 1}", "\"\\u12\"", "-", "[1 2]", "{\"a\":1,}"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read(text), "fail");
    }
    // Balanced but 300-deep nesting is refused, so the reader bounds depth below that.
    EXPECT_EQ(read(std::string(300, '[') + std::string(300, ']')), "fail");
}
