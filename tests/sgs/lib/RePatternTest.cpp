/*
 * Checks translateRePattern, which turns a delimited pattern with trailing modifiers into PCRE
 * text, a capture count and a caseless flag, or sets an error text and returns false. Every
 * literal comes out as a \x{..} escape, so the expected strings also pin that no pattern character
 * reaches PCRE as written. The error cases fix the exact messages and positions the script library
 * prints.
 */
#include "sgs/lib/RePattern.h"

#include <gtest/gtest.h>

using namespace Brivell::sgs;

TEST(RePattern, TranslatesEveryConstructExplicitly)
{
    struct Case {
        const char* pattern;
        const char* pcre;
        int captures;
        bool caseless;
    };
    // Dot excludes CR and LF unless s is given, while i sets caseless instead of changing the
    // text. ^ and $ become \A and \z; with m, ^ becomes an alternation that consumes a preceding
    // line break and $ a lookahead. \n outside a class is a plain n. Backreferences are wrapped as
    // \g{n}. Only nine groups capture: the tenth becomes non-capturing and the count stays 9.
    const Case cases[] = {
        {"/a./", "\\x{61}[^\\x{0a}\\x{0d}]", 0, false},
        {"/a./s", "\\x{61}[\\x{00}-\\x{ff}]", 0, false},
        {"#x#i", "\\x{78}", 0, true},
        {"/[^a-c\\d]/", "[^\\x{61}-\\x{63}\\x{30}-\\x{39}]", 0, false},
        {"/[]x]/", "[\\x{5d}\\x{78}]", 0, false},
        {"/\\h\\V/", "[\\x{09}\\x{20}][^\\x{0a}-\\x{0d}]", 0, false},
        {"/(a)\\1/", "(\\x{61})(?:\\g{1})", 1, false},
        {"/a*?b{2,3}c{4,}?/", "\\x{61}*?\\x{62}{2,3}\\x{63}{4,}?", 0, false},
        {"/^a$/", "\\A\\x{61}\\z", 0, false},
        {"/^a$/m", "(?:\\A|\\x{0d}\\x{0a}?|\\x{0a})\\x{61}(?=[\\x{0a}\\x{0d}]|\\z)", 0, false},
        {"/\\n\\./", "\\x{6e}\\x{2e}", 0, false},
        {"/(a|b)|c/", "(\\x{61}|\\x{62})|\\x{63}", 1, false},
        {"/(1)(2)(3)(4)(5)(6)(7)(8)(9)(x)/",
            "(\\x{31})(\\x{32})(\\x{33})(\\x{34})(\\x{35})(\\x{36})(\\x{37})(\\x{38})"
            "(\\x{39})(?:\\x{78})",
            9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        RePattern out;
        std::string error;
        ASSERT_TRUE(translateRePattern(c.pattern, out, error)) << error;
        EXPECT_EQ(out.pcre, c.pcre);
        EXPECT_EQ(out.captureCount, c.captures);
        EXPECT_EQ(out.caseless, c.caseless);
    }
}

TEST(RePattern, ReportsErrorsWithTheEngineTexts)
{
    struct Case {
        const char* pattern;
        const char* error;
    };
    // Positions index the whole pattern from 0, including the opening delimiter. A partial
    // expression is reported at the closing delimiter, and in /a{123456}/ the sixth digit at index
    // 8 is the first one too many.
    const Case cases[] = {
        {"", "argument 2 (pattern) is empty"},
        {"/abc", "unmatched pattern/modifier separator defined at character 0"},
        {"/a/x", "failed to parse the pattern - invalid modifier at character 3"},
        {"//", "failed to parse the pattern - expression is effectively empty at character 1"},
        {"/(a/", "failed to parse the pattern - partial (sub-)expression at character 3"},
        {"/[a/", "failed to parse the pattern - partial (sub-)expression at character 3"},
        {"/a\\/", "failed to parse the pattern - partial (sub-)expression at character 3"},
        {"/a)/", "failed to parse the pattern - unexpected character at character 2"},
        {"/*a/", "failed to parse the pattern - unexpected character at character 1"},
        {"/a**/", "failed to parse the pattern - unexpected character at character 3"},
        {"/[z-a]/", "failed to parse the pattern - invalid range (min > max) at character 2"},
        {"/a{3,2}/", "failed to parse the pattern - invalid range (min > max) at character 2"},
        {"/a{123456}/", "failed to parse the pattern - too many digits at character 8"},
        {"/\\1(a)/",
            "failed to parse the pattern - the specified backreference cannot be used here at character 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        RePattern out;
        std::string error;
        EXPECT_FALSE(translateRePattern(c.pattern, out, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(RePattern, RefusesGroupsNestedDeeperThanPcreAccepts)
{
    // Built by appending: g++ 12 misreads the size arithmetic of "/" + std::string(...) (-Wrestrict).
    const auto nested = [](size_t depth) {
        std::string pattern = "/";
        pattern.append(depth, '(').append("a").append(depth, ')').append("/");
        return pattern;
    };
    RePattern out;
    std::string error;
    // Nesting 250 groups deep is still accepted.
    EXPECT_TRUE(translateRePattern(nested(250), out, error)) << error;
    // far deeper nesting is refused at the first group too many, without recursing through it
    EXPECT_FALSE(translateRePattern(nested(1000000), out, error));
    // Index 0 is the delimiter, so character 251 is the 251st opening parenthesis, the first
    // beyond the 250 accepted.
    EXPECT_EQ(error, "failed to parse the pattern - unknown error at character 251");
}
