/*
 * Runs scripts through re_match, re_match_all and re_replace and compares their printed output,
 * warnings included.
 */
#include "tests/sgs/lib/ScriptHarness.h"

using namespace Brivell::sgs;

TEST(ReLibrary, MatchFlagsAndOffsets)
{
    // RE_RETURN_BOTH gives the whole match and then each group as text, start and end; an
    // unmatched optional group gives null. The offset argument moves the search start but ^ still
    // anchors at the string start, and a negative offset counts from the end. An empty subject
    // does not match /^$/. With m, ^ takes in the preceding newline, so the captured text is
    // "\nb".
    expectScripts({
        {"println(json_encode(re_match(\"x12y\", \"/([0-9])([0-9])/\", RE_RETURN_BOTH)));",
            "[[\"12\",1,3],[\"1\",1,2],[\"2\",2,3]]\n"},
        {"println(re_match(\"x12y\", \"/([0-9])(a)?/\", RE_RETURN_CAPTURED));", "[1,1,null]\n"},
        {"println(json_encode(re_match(\"x12y\", \"/[0-9]+/\", RE_RETURN_OFFSETS)));", "[[1,3]]\n"},
        {"println(re_match(\"abc\", \"/B/i\"), re_match(\"abc\", \"/B/\"), re_match(\"\", \"/^$/\"), "
         "re_match(\"a\", \"/$/\"));",
            "truefalsefalsefalse\n"},
        {"println(re_match(\"abcabc\", \"/a/\", 0, 1), re_match(\"abcabc\", \"/^a/\", 0, 3), "
         "re_match(\"abc\", \"/c/\", 0, -1));",
            "truefalsetrue\n"},
        {"println(re_match(\"abc\", \"/a/\", 0, 9));",
            "Warning: re_match(): argument 5 (offset) out of bounds\nnull\n"},
        {"println(re_match(\"a\\nb\", \"/^b/m\", RE_RETURN_CAPTURED));", "[\nb]\n"},
        {"println(re_match(\"a\\nb\", \"/a.b/\"), re_match(\"a\\nb\", \"/a.b/s\"), re_match(\"a\\nb\", "
         "\"/a$/m\"));",
            "falsetruetrue\n"},
        {"println(re_match(\"aXa\", \"/(a)X\\\\1/\"), re_match(\"a\" $ chr(0xA0), \"/a\\\\h/\"), "
         "re_match(\"a_1\", \"/^\\\\w+$/\"));",
            "truefalsetrue\n"},
    });
}

TEST(ReLibrary, MatchAllAndReplace)
{
    expectScripts({
        {"println(json_encode(re_match_all(\"a1b2\", \"/[a-z]([0-9])/\", RE_RETURN_CAPTURED)));",
            "[[\"a1\",\"1\"],[\"b2\",\"2\"]]\n"},
        {"println(re_match_all(\"a1b2c3\", \"/[0-9]/\"), re_match_all(\"abc\", \"/x*/\"));", "33\n"},
        {"println(re_replace(\"aaa\", \"/^a/\", \"b\"), \" \", re_replace(\"abc\", \"/x*/\", \"-\"));",
            "bbb -a-b-c-\n"},
        {"println(re_replace(\"John Smith\", \"/(\\\\w+) (\\\\w+)/\", \"$2, \\\\1 $$\\\\\\\\\"));",
            "Smith, John $\\\n"},
        {"println(re_replace(\"ab\", \"/(x)?b/\", \"[$1]\"));", "a[]\n"},
    });
}

TEST(ReLibrary, PatternErrorsWarn)
{
    // Error positions count from 0 and include the leading delimiter.
    expectScripts({
        {"println(re_match(\"a\", \"\"));", "Warning: re_match(): argument 2 (pattern) is empty\nnull\n"},
        {"println(re_match(\"a\", \"/a\"));",
            "Warning: re_match(): unmatched pattern/modifier separator defined at character 0\nnull\n"},
        {"println(re_replace(\"a\", \"/(a/\", \"\"));",
            "Warning: re_replace(): failed to parse the pattern - partial (sub-)expression at character "
            "3\nnull\n"},
        {"println(re_match_all(\"a\", \"/a/q\"));",
            "Warning: re_match_all(): failed to parse the pattern - invalid modifier at character 3\nnull\n"},
    });
}
