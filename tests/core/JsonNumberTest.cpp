/*
 * Checks the JSON number reader. The integer flag follows how a number is written, and the int32
 * field truncates toward zero. Parsed documents keep per-node flags and exact 64-bit integers,
 * invalid text yields no document, and values match cJSON's own doubles.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/JsonNumber.h"

using namespace Brivell;

TEST(JsonNumber, IntegerFlagFollowsTheWrittenForm)
{
    struct Case {
        const char* text;
        bool isInteger;
        int32_t integer;
        double real;
    };
    // "42.0" and "1e3" are whole in value but flagged real because of the "." or exponent. "2.9"
    // and "-2.9" truncate toward zero, giving 2 and -2.
    const Case cases[] = {
        {"42", true, 42, 42},
        {"-7", true, -7, -7},
        {"0", true, 0, 0},
        {"-0", true, 0, 0},
        {"42.0", false, 42, 42},
        {"4.2e1", false, 42, 42},
        {"1e3", false, 1000, 1000},
        {"1E+3", false, 1000, 1000},
        {"2.5", false, 2, 2.5},
        {"2.9", false, 2, 2.9},
        {"-2.9", false, -2, -2.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const JsonNumber n = readJsonNumber(c.text);
        EXPECT_EQ(n.isInteger, c.isInteger);
        EXPECT_EQ(n.integer, c.integer);
        EXPECT_DOUBLE_EQ(n.real, c.real);
    }
}

TEST(JsonNumber, DocumentKeepsFlagsAndExact64BitIntegers)
{
    const auto doc = JsonDocument::parse(
        R"({"a": 1, "s": "not 5 a number: -3", "list": [2.0, 9007199254740993, -3e0], "big": 99999999999999999999})");
    ASSERT_TRUE(doc);
    const cJSON* root = doc->root();
    const JsonNumber a = doc->number(cJSON_GetObjectItem(root, "A")); // members match in any case
    EXPECT_TRUE(a.isInteger);
    EXPECT_EQ(a.exactInteger, 1);

    const cJSON* list = cJSON_GetObjectItem(root, "list");
    EXPECT_FALSE(doc->number(cJSON_GetArrayItem(list, 0)).isInteger);
    const JsonNumber exact = doc->number(cJSON_GetArrayItem(list, 1));
    EXPECT_TRUE(exact.isInteger);
    EXPECT_EQ(exact.exactInteger, 9007199254740993); // beyond a double's exact range
    // 9007199254740993 is 2^53 + 1. The int32 field clamps to INT32_MAX while exactInteger keeps
    // every digit.
    EXPECT_EQ(exact.integer, INT32_MAX);
    EXPECT_FALSE(doc->number(cJSON_GetArrayItem(list, 2)).isInteger);

    // 99999999999999999999 exceeds the int64 range of about 9.2e18. It still counts as an integer
    // because it has no "." or exponent.
    const JsonNumber big = doc->number(cJSON_GetObjectItem(root, "big"));
    EXPECT_TRUE(big.isInteger);
    EXPECT_FALSE(big.exactInteger.has_value()); // outside 64 bits
}

TEST(JsonNumber, InvalidTextParsesToNothing)
{
    // Empty text, an unclosed object, garbage after an array and a cut-off literal each give an
    // empty optional.
    for (const char* text : {"", "{", "[1,]x", "nul"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(JsonDocument::parse(text).has_value());
    }
}

// Every form the library accepts: the value is the library's own value of the node, and a "." or
// an exponent makes the number real even where no digit follows the ".".
TEST(JsonNumber, ValueAndFlagAgreeWithTheLibrary)
{
    struct Case {
        const char* text;
        bool isInteger;
    };
    const Case cases[] = {
        {"42", true},
        {"-0", true},
        {"012", true},
        {"12345678901234567890", true},
        {"42.0", false},
        {"1.", false},
        {"-1.", false},
        {"1.e5", false},
        {"1.E-2", false},
        {"2.e+1", false},
        {"4.2e1", false},
        {"0e0", false},
        {"1e400", false},
        {"-2.9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Brackets make the number an array element, so cJSON accepts it and its child is the
        // number node, as in the document parse below.
        const std::string text = std::string("[") + c.text + "]";
        cJSON* library = cJSON_Parse(text.c_str());
        ASSERT_NE(library, nullptr);
        const double expected = library->child->valuedouble;
        cJSON_Delete(library);

        const JsonNumber alone = readJsonNumber(c.text);
        // EXPECT_EQ, not DOUBLE_EQ: the reader's double must be exactly the library's, including
        // for "1e400".
        EXPECT_EQ(alone.real, expected);
        EXPECT_EQ(alone.isInteger, c.isInteger);
        const auto doc = JsonDocument::parse(text);
        ASSERT_TRUE(doc);
        const JsonNumber inDocument = doc->number(doc->root()->child);
        EXPECT_EQ(inDocument.real, expected);
        EXPECT_EQ(inDocument.isInteger, c.isInteger);
    }
}
