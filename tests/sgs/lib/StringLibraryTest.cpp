/*
 * Tests the string library through scripts. Each case runs in a fresh engine, and its printed
 * output, with any warning or error lines, must match exactly.
 */
#include "tests/sgs/lib/ScriptHarness.h"

using namespace Brivell::sgs;

TEST(StringLibrary, CutAndPartRanges)
{
    // string_cut takes an inclusive end index, so cut("abcdef", -3, -2) maps the ends to 3 and 4
    // and gives "de". string_part takes a length, and a length of -1 reaches the last byte, so
    // part("abcdef", 2, -1) is "cdef". Out-of-range ends are clipped, as cut("abc", -10, 1) gives
    // "ab", unless STRING_STRICT_RANGES is set; an end before the start gives "".
    expectScripts({
        {"println(string_cut(\"abcdef\", 1, 3), \"|\", string_cut(\"abcdef\", 2), \"|\", "
         "string_cut(\"abcdef\", -3, -2));",
            "bcd|cdef|de\n"},
        {"println(string_cut(\"abc\", 2, 1), \"|\", string_cut(\"abc\", -10, 1), \"|\", string_cut(\"abc\", "
         "1, 99));",
            "|ab|bc\n"},
        {"println(string_cut(\"abc\", -1, 2, STRING_NO_REV_INDEX));",
            "Warning: string_cut(): detected negative indices\nnull\n"},
        {"println(string_cut(\"abc\", 1, 5, STRING_STRICT_RANGES));",
            "Warning: string_cut(): invalid character range\nnull\n"},
        {"println(string_part(\"abcdef\", 1, 3), \"|\", string_part(\"abcdef\", -2), \"|\", "
         "string_part(\"abcdef\", 2, -1));",
            "bcd|ef|cdef\n"},
        {"println(string_part(\"abc\", 5), \"|\", string_part(\"abc\", 1, 99));", "|bc\n"},
        {"println(string_part(\"abc\", 1, 5, STRING_STRICT_RANGES));",
            "Warning: string_part(): invalid character range\nnull\n"},
        {"println(string_cut());",
            "Warning: string_cut(): argument 1 - expected string, got nothing\nnull\n"},
        // a start before the string clips the count by as much, but a range that then ends exactly
        // at the start still takes the first byte (the stock engine's result)
        {"println(string_part(\"ab\", -3, 1), \"|\", string_part(\"abcde\", -7, 1), \"|\", "
         "string_part(\"abcde\", -7, 2), \"|\", string_part(\"abcde\", -7, 3), \"|\", "
         "string_part(\"abcde\", -7, 4), \"|\", string_part(\"abcde\", -7, -3), \"|\", "
         "string_part(\"abcde\", -7));",
            "a||a|a|ab|a|abcde\n"},
        {"println(string_utf8_length(\"ab\", -3, 1), string_utf8_length(\"\\xc3\\xa9x\", -5, 2), "
         "string_utf8_length(\"\\xc3\\xa9x\", -4, 2), string_utf8_length(\"abc\", -5, 1));",
            "1110\n"},
        // of an empty string nothing, where the stock engine reads past its end
        {"println(string_part(\"\", -1, 1) $ \"|\" $ string_part(\"\", -2) $ \"|\" $ string_cut(\"\", -1, 2) "
         "$ \"|\", string_utf8_length(\"\", -1));",
            "|||0\n"},
        // offsets and counts near the ends of the int range must not overflow the range arithmetic
        {"println(string_part(\"abc\", 0x8000000000000000), \"|\", string_part(\"abc\", -0x7fffffffffffffff, "
         "-0x7fffffffffffffff), \"|\", string_part(\"abc\", 1, 0x7fffffffffffffff));",
            "abc||bc\n"},
        {"println(string_part(\"abc\", 1, 0x7fffffffffffffff, STRING_STRICT_RANGES));",
            "Warning: string_part(): invalid character range\nnull\n"},
        {"println(string_utf8_length(\"abc\", 1, 0x7fffffffffffffff, STRING_STRICT_RANGES));",
            "Warning: string_utf8_length(): invalid character range\nnull\n"},
    });
}

TEST(StringLibrary, ReversePadRepeatCount)
{
    // Padding repeats the pad text cyclically until the width is reached: ("ab", 5, "xy") gives
    // "abxyx". Flags 3 pads both sides, giving "xyabxy"; flags 0 leaves the string unchanged, and
    // a width below the length never cuts it. string_count counts "aa" in "aaaa" twice, or three
    // times when overlaps are allowed. Repeating "ab" 2^30 times would need 2^31 bytes, which is
    // one past the limit.
    expectScripts({
        {"println(string_reverse(\"abc\"));", "cba\n"},
        {"println(string_pad(\"ab\", 5, \"xy\"), \"|\", string_pad(\"ab\", 6, \"xy\", 3), \"|\", "
         "string_pad(\"ab\", 4, \"-\", STRING_PAD_LEFT));",
            "abxyx|xyabxy|--ab\n"},
        {"println(string_pad(\"abc\", 2), \"|\", string_pad(\"ab\", 4, null, STRING_PAD_LEFT), \"|\", "
         "string_pad(\"ab\", 4, \"x\", 0));",
            "abc|  ab|ab\n"},
        {"println(string_pad(\"ab\", 0x80000000, \"x\"));",
            "Warning: string_pad(): resulting string is too long\nnull\n"},
        {"println(string_repeat(\"ab\", 3), \"|\", string_repeat(\"ab\", 0));", "ababab|\n"},
        {"println(\"[\", string_repeat(\"\", 0x7fffffffffffffff), \"]\");", "[]\n"}, // no pass per empty copy
        {"println(string_repeat(\"ab\", -1));",
            "Warning: string_repeat(): argument 2 (count) must be at least 0\nnull\n"},
        // a result beyond the 2^31-1 byte string limit is refused instead of exhausting memory
        {"println(string_repeat(\"ab\", 0x40000000));",
            "Warning: string_repeat(): resulting string is too long\nnull\n"},
        {"println(string_count(\"aaaa\", \"aa\"), string_count(\"aaaa\", \"aa\", true));", "23\n"},
        {"println(string_count(\"a\", \"\"));",
            "Warning: string_count(): argument 2 (substring) length must be bigger than 0\nnull\n"},
    });
}

TEST(StringLibrary, FindAndReplace)
{
    // string_find returns the byte offset of the first match from the given start, and a negative
    // start counts from the end (-2 in "abcabc" starts at 4). With array arguments the
    // replacements wrap around, so "c", the third search string, takes "1". Non-string searches
    // and replacements are turned into text, such as 1 into "1" and true into "true".
    // string_replace("aaa", "aa", "b") replaces left to right, giving "ba".
    expectScripts({
        {"println(string_find(\"abcabc\", \"bc\"), string_find(\"abcabc\", \"bc\", 2), "
         "string_find(\"abcabc\", \"bc\", -2));",
            "144\n"},
        {"println(string_find(\"abc\", \"x\"));", "null\n"},
        {"println(string_find_rev(\"abcabc\", \"bc\"), string_find_rev(\"abcabc\", \"bc\", 3), "
         "string_find_rev(\"abc\", \"x\"));",
            "41null\n"},
        {"println(string_replace(\"a-b-c\", \"-\", \"+\"), \"|\", string_replace(\"abc\", \"\", \"x\"), "
         "\"|\", string_replace(\"aaa\", \"aa\", \"b\"));",
            "a+b+c||ba\n"},
        {"println(string_replace(\"abc\", [\"a\", \"b\"], \"x\"), \"|\", string_replace(\"abc\", [\"a\", "
         "\"b\", \"c\"], [\"1\", \"2\"]));",
            "xxc|121\n"},
        {"println(string_replace(\"abc\", \"a\", [\"x\"]));",
            "Warning: string_replace(): argument 3 - expected string, got array\nnull\n"},
        {"println(string_replace(\"a1c\", 1, \"x\"), string_replace(\"abc\", \"a\", 5), "
         "string_replace(\"abc\", "
         "[\"b\"], true));",
            "axc5bcatruec\n"},
        {"println(string_replace(\"abc\", null, \"x\"));",
            "Warning: string_replace(): argument 2 - expected array or string, got null\nnull\n"},
        {"println(string_replace(\"abc\", \"a\", null));",
            "Warning: string_replace(): argument 3 - expected string, got null\nnull\n"},
        {"println(string_replace(\"abc\", [\"a\"]));",
            "Warning: string_replace(): argument 3 - expected array or string, got nothing\nnull\n"},
        {"println(string_translate(\"hello\", {h=\"j\", l=\"L\"}));", "jeLLo\n"},
    });
}

TEST(StringLibrary, TrimCaseCompareImplodeExplode)
{
    // string_trim with STRING_TRIM_LEFT strips only leading characters. In each of the three
    // extended string_compare calls the extra arguments leave the differing bytes out of the
    // compared range, so each prints 0. Exploding with an empty separator splits into single
    // bytes, and an empty string gives an empty array. Byte values above 255 are refused.
    expectScripts({
        {"println(\"[\", string_trim(\" \\t ab \\n\"), \"]\", string_trim(\"xxaxx\", \"x\", "
         "STRING_TRIM_LEFT));",
            "[ab]axx\n"},
        {"println(string_toupper(\"aBc1\"), string_tolower(\"AbC1\"));", "ABC1abc1\n"},
        {"println(string_compare(\"a\", \"b\"), string_compare(\"b\", \"a\"), string_compare(\"ab\", "
         "\"ab\"), string_compare(\"ab\", \"abc\"));",
            "-110-1\n"},
        {"println(string_compare(\"abX\", \"abY\", 2), string_compare(\"xab\", \"yab\", 0, 1), "
         "string_compare(\"ab\", \"cb\", 0, -1));",
            "000\n"},
        {"println(string_implode([1, \"a\", null], \", \"));", "1, a, null\n"},
        {"println(string_explode(\"a,b,,c\", \",\"), string_explode(\"abc\", \"\"), string_explode(\"\", "
         "\",\"));",
            "[a,b,,c][a,b,c][]\n"},
        {"println(string_frombytes([104, 105]), string_frombytes(65));", "hiA\n"},
        {"println(string_frombytes([300]));", "Warning: string_frombytes(): invalid byte value\nnull\n"},
        {"println(string_frombytes(\"x\"));",
            "Warning: string_frombytes(): argument 1 - expected array or int, got string\nnull\n"},
    });
}

TEST(StringLibrary, Utf8)
{
    // Decoding turns each bad sequence into 65533: the lead byte 0xE2 takes "bc" as its two
    // continuation bytes, so all three become a single 65533. In "a", é, "b", character 2 starts
    // at byte 3 because é takes two bytes, and the iterator keys are those byte offsets: 0, 1, 3.
    // An iterator prints data only after an advance and refuses writes to offset. Cloning it, or
    // writing and reading it back, loses the position it had reached.
    expectScripts({
        {"println(string_utf8_decode(\"a\" $ chr(0xC3) $ chr(0xA9) $ chr(0xE2) $ chr(0x82) $ chr(0xAC)));",
            "[97,233,8364]\n"},
        {"println(string_utf8_decode(chr(0x80) $ \"a\" $ chr(0xE2) $ \"bc\" $ chr(0xC3)));",
            "[65533,97,65533,65533]\n"},
        {"println(string_utf8_encode([97, 233, 8364, 128512]) == \"a\" $ chr(0xC3) $ chr(0xA9) $ chr(0xE2) $ "
         "chr(0x82) $ chr(0xAC) $ chr(0xF0) $ chr(0x9F) $ chr(0x98) $ chr(0x80));",
            "true\n"},
        {"println(string_utf8_encode(0x110000) == chr(0xEF) $ chr(0xBF) $ chr(0xBD), string_utf8_encode(65, "
         "66));",
            "trueAB\n"},
        {"s = \"a\" $ chr(0xC3) $ chr(0xA9) $ \"b\"; (o, all) = string_utf8_offset(s, 2); println(o, all, "
         "string_utf8_offset(s, 9));",
            "3true4\n"},
        {"println(string_utf8_offset(\"ab\", 1, 5));",
            "Warning: string_utf8_offset(): starting offset out of bounds\nnull\n"},
        {"println(string_utf8_offset(\"ab\", -1));",
            "Warning: string_utf8_offset(): negative character number is not allowed\nnull\n"},
        {"s = \"a\" $ chr(0xC3) $ chr(0xA9) $ \"b\"; println(string_utf8_length(s), string_utf8_length(s, "
         "1), string_utf8_length(s, 0, 2));",
            "322\n"},
        {"s = \"a\" $ chr(0xC3) $ chr(0xA9) $ \"b\"; foreach(k, v : string_utf8_iterator(s)) print(k, \":\", "
         "v, \" \"); println();",
            "0:97 1:233 3:98 \n"},
        // pre-positioned: the first advance stays, there is no data before it or at the end
        {"it = string_utf8_iterator(\"abc\", 1); iter_advance(it); println(iter_getdata(it), it.string);",
            "98abc\n"},
        {"it = string_utf8_iterator(\"ab\"); println(iter_getdata(it));",
            "Error: iter_getdata(): failed to retrieve data from iterator\nnull\n"},
        {"it = string_utf8_iterator(\"ab\"); while (iter_advance(it)) { (k, v) = iter_getdata(it, true); "
         "print(k, v, \" \"); }"
         " println(iter_advance(it), @iter_getdata(it));",
            "097 198 falsenull\n"},
        {"it = string_utf8_iterator(\"\"); println(iter_advance(it), iter_advance(it)); foreach (v : "
         "string_utf8_iterator(\"\")) print(v);",
            "truefalse\nError: failed to retrieve data from iterator\nnull"},
        {"it = string_utf8_iterator(\"abc\"); iter_advance(it); iter_advance(it); it.offset = 2; "
         "println(it.offset);"
         " println(iter_advance(it), iter_getdata(it), iter_advance(it));",
            "Warning: Readable property not found: \"offset\"\nnull\ntrue99false\n"},
        {"it = string_utf8_iterator(\"abc\"); iter_advance(it); iter_advance(it); c = clone(it); "
         "println(iter_getdata(c),"
         " get_props(it), serialize(it, 3), iter_getdata(unserialize(serialize(it))));",
            "Error: iter_getdata(): failed to retrieve data from "
            "iterator\n98[string,offset]string_utf8_iterator(\"abc\")null\n"},
    });
}

TEST(StringLibrary, Format)
{
    // {2:d5} right-aligns 42 in five columns, {3:f.2} keeps two decimals, and "{{" prints a single
    // brace. Braces that are never closed are copied as they stand. A missing argument prints
    // "#error#" after a warning, while a malformed item makes the whole call return null.
    expectScripts({
        {"println(string_format(\"{1} + {2:d5} = {3:f.2} {{\", \"a\", 42, 3.14159));",
            "a +    42 = 3.14 {\n"},
        {"println(string_format(64, \"{1}{1}\", \"x\"));", "xx\n"},
        {"println(string_format(\"{ x {a\"));", "{ x {a\n"},
        {"println(string_format(\"{3}\", 1));",
            "Warning: string_format(): could not read item 1 (arg. 3)\n#error#\n"},
        {"println(string_format(\"{1:q}\", 1));",
            "Warning: string_format(): parsing error in item 1 - failed to parse format part\nnull\n"},
        {"println(string_format(\"{1x}\", 1));",
            "Warning: string_format(): parsing error in item 1 - unexpected symbol (x)\nnull\n"},
    });
}
