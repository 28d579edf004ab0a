/*
 * Runs scripts against the fmt library and compares their printed output, warnings included.
 * Packing is checked by round trips through fmt_unpack and by base64 of the packed bytes. Separate
 * tests cover text formatting, base64 and custom encoding, character classes, and the stream
 * parser objects. A failing call prints a warning naming the function, then its return value:
 * usually null, but sometimes a partial result such as a byte string, a size or #error#.
 */
#include "tests/sgs/lib/ScriptHarness.h"

using namespace Brivell::sgs;

TEST(FmtLibrary, PackAndUnpack)
{
    // In "<w>w c 3x 2s", 258 (0x0102) packs as two bytes in each byte order, followed by one byte
    // for 65, three pad bytes and the two-byte string. That gives 10 bytes, and base64 ends them
    // with == since 10 mod 3 is 1. With #, the packed -1 unpacks as 4294967295, the unsigned
    // 32-bit value. fmt_pack_count skips padding (3+1+1=5), while fmt_pack_size counts it
    // (3+4+2+8=17). 16777215 times 130 is 2181037950, above 2^31-1. In "cZc" the size still counts
    // the two valid c items.
    expectScripts({
        {"println(fmt_base64_encode(fmt_pack(\"<w>w c 3x 2s\", 258, 258, 65, \"hi\")));",
            "AgEBAkEAAABoaQ==\n"},
        {"println(fmt_unpack(\"<w>w c 3x 2s\", fmt_pack(\"<w>w c 3x 2s\", 258, 258, 65, \"hi\")));",
            "[258,258,65,hi]\n"},
        {"println(fmt_unpack(\"-c+c\", fmt_pack(\"cc\", 255, 255)));", "[-1,255]\n"},
        {"(a, b) = fmt_unpack(\"#<ld\", fmt_pack(\"<ld\", -1, 2.5)); println(a, \" \", b);",
            "4294967295 2.5\n"},
        {"println(fmt_unpack(\"f\", fmt_pack(\"f\", 0.5)), fmt_pack_count(\"3c s 2x d\"), fmt_pack_size(\"3c "
         "4s 2x d\"));",
            "[0.5]517\n"},
        {"println(fmt_pack(\"cc\", 1));",
            "Warning: fmt_pack(): expected at least 2 arguments, got 1\n\nnull\n"},
        {"println(fmt_base64_encode(fmt_pack(\"ccc\", 1, \"x\", 3)));",
            "Warning: fmt_pack(): error in arguments, could not read all\nAQAA\n"},
        {"println(fmt_unpack(\"l\", \"ab\"));",
            "Warning: fmt_unpack(): not enough data to successfully unpack\nnull\n"},
        // more than the 2^31-1 bytes a string may hold: refused before anything is allocated
        {"println(fmt_pack(string_repeat(\"16777215x\", 130)));",
            "Warning: fmt_pack(): resulting string is too long\nnull\n"},
        {"println(fmt_pack_size(\"cZc\"));",
            "Warning: fmt_pack_size(): invalid character at position 2 (there might be more)\n2\n"},
    });
}

TEST(FmtLibrary, TextItems)
{
    // {d5r} pads 42 on the right to five characters, {d4p0} pads 7 with zeros to 0007, {s.2} keeps
    // two characters, and {x} of -1 prints all 16 hex digits of the 64-bit value. A leading number
    // before the format is accepted. An unreadable argument puts #error# in place of its item,
    // while an unparsable item makes the whole call return null.
    expectScripts({
        {"println(fmt_text(\"{d} {x} {X} {b} {o} {f.3} {g} {e} {s5} {c} {{\", 255, 255, 255, 5, 8, 1.5, "
         "0.0001, 12345.678, \"ab\", 7));",
            "255 ff FF 101 10 1.500 0.0001 1.234568e+04    ab 7 {\n"},
        {"println(fmt_text(\"[{d5r}] [{d4p0}] [{s.2}] [{x}]\", 42, 7, \"abcdef\", -1));",
            "[42   ] [0007] [ab] [ffffffffffffffff]\n"},
        {"println(fmt_text(100, \"{d}\", -5));", "-5\n"},
        {"println(fmt_text(\"{d}\", \"x\"));",
            "Warning: fmt_text(): could not read item 1 (arg. 1)\n#error#\n"},
        {"println(fmt_text(\"{q}\", 1));", "Warning: fmt_text(): parsing error in item 1\nnull\n"},
    });
}

TEST(FmtLibrary, Base64CustomEncodeAndClasses)
{
    // Shorter final groups are padded: "Ma" ends with one =, "M" with two. Input that is not a
    // multiple of four keeps the full groups and warns about the rest. In fmt_charcc, ^ negates
    // the class, "--" matches a literal hyphen and an empty class gives true.
    expectScripts({
        {"println(fmt_base64_encode(\"Man\"), fmt_base64_encode(\"Ma\"), fmt_base64_encode(\"M\"));",
            "TWFuTWE=TQ==\n"},
        {"println(fmt_base64_encode(chr(0) $ chr(255) $ chr(0)));", "AP8A\n"},
        {"println(fmt_base64_decode(\"TWFuTWE=\"), fmt_base64_decode(\"TQ==\"));", "ManMaM\n"},
        {"println(fmt_base64_decode(\"TWFuTQ\"));",
            "Warning: fmt_base64_decode(): extra bytes detected and ignored\nMan\n"},
        {"println(fmt_base64_decode(\"TW*u\"));",
            "Warning: fmt_base64_decode(): fmt_base64_decode() - wrong byte value at position 2\nnull\n"},
        {"println(fmt_custom_encode(\"a b\", \" \", \"%\", FMT_NUMBER_HEX_UC, 2), fmt_custom_encode(\"a\", "
         "\"a\", \"&#\", FMT_NUMBER_DECIMAL, 0, \";\"));",
            "a%20b&#97;\n"},
        {"println(fmt_custom_encode(\"a\", \"a\", \"\", 9));",
            "Warning: fmt_custom_encode(): unknown number type (argument 4)\nnull\n"},
        {"println(fmt_custom_encode(\"a\", \"a\", \"\", 1, 9));",
            "Warning: fmt_custom_encode(): min. number of digits (argument 5) must be less than or equal to "
            "8\nnull\n"},
        {"println(fmt_charcc(\"b\", \"a-c\"), fmt_charcc(\"b\", \"^a-c\"), fmt_charcc(\"-\", \"--\"), "
         "fmt_charcc(\"x\", \"\"));",
            "truefalsetruetrue\n"},
        {"println(fmt_charcc(\"\", \"a\"));",
            "Warning: fmt_charcc(): argument 1 (string) needs at least one character\nnull\n"},
    });
}

TEST(FmtLibrary, StreamParsers)
{
    // The stream offset of 20 in the first case is the length of "key = 0x1F, " (12) plus
    // "-12.5e+1" (8). check with its third argument returns how many characters matched. With
    // false, the integer readers return text with the radix prefix; the binary read finds no
    // digits in -5, returns only its prefix and leaves -5 for read_int.
    expectScripts({
        {"p = fmt_string_parser(\"key = 0x1F, -12.5e+1 rest\"); k = p.readcc(\"a-z\"); p.skipcc(\" =\"); "
         "p.check(\"0x\");"
         "h = p.read_hex_int(); p.skipcc(\", \"); r = p.read_real(); println(k, \"|\", h, \"|\", r, \"|\", "
         "p.stream_offset, p.at_end);",
            "key|31|-125|20false\n"},
        {"p = fmt_string_parser(\"ABcd\"); println(p.check(\"ab\", true), p.getchar(true), p.getchar(false, "
         "true), p.read(9), p.at_end);",
            "truec99dtrue\n"},
        {"p = fmt_string_parser(\"abc\"); println(p.check(\"abx\", false, true), p.read(5));", "2c\n"},
        {"chunks = [\"12\", \"34\", null]; i = 0; p = fmt_parser(function(n) use(chunks, i) { return "
         "chunks[i++]; }, 1);"
         "println(p.read_int(), p.at_end);",
            "1234true\n"},
        {"p = fmt_string_parser(\"x\"); println(p.readcc(\"z-a\"));",
            "Warning: fmtstream.readcc(): error in character class\nnull\n"},
        // each reader's class and prefix; one wrong class would shift every later read
        {"p = fmt_string_parser(\"0x1f 0o17 0b101 -77 ff 777 101 +12 55+ 12.5e+1 zz\"); r = [];"
         "foreach (f : [\"read_int\", \"read_int\", \"read_int\", \"read_int\", \"read_hex_int\", "
         "\"read_octal_int\","
         " \"read_binary_int\", \"read_decimal_int\", \"read_decimal_int\", \"read_real\", \"read_int\"]) {"
         " r.push(p.(f)()); p.skipcc(\" \"); } println(r);",
            "[31,15,5,-77,255,511,5,12,55,125,0]\n"},
        {"p = fmt_string_parser(\"ff 17 -5\"); a = p.read_hex_int(false); p.skipcc(\" \"); b = "
         "p.read_octal_int(false);"
         " p.skipcc(\" \"); println(a, \" \", b, \" \", p.read_binary_int(false), \" \", p.read_int(false));",
            "0xff 0o17 0b -5\n"},
    });
}
