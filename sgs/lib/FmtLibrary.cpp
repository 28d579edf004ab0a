// The fmt library: binary packing, text formatting, Base64 and character-class encoding.
#include "sgs/lib/BinaryFormat.h"
#include "sgs/lib/CharClass.h"
#include "sgs/lib/FmtStream.h"
#include "sgs/lib/LibSupport.h"
#include "sgs/lib/TextFormat.h"

#include <cstring>
#include <iterator>
#include <string>

using namespace Brivell::sgs;

namespace {

// These are the values of the type argument of fmt_custom_encode and are also exported as the
// FMT_NUMBER_* constants. fmtCustomEncode rejects anything outside numberBinary..numberHexLower,
// so its range check relies on these staying consecutive.
constexpr sgs_Int numberBinary = 1, numberOctal = 2, numberDecimal = 3, numberHex = 4, numberHexUpper = 5,
                  numberHexLower = 6;
// Upper bound for the mindigits argument of fmt_custom_encode; zero or negative values add no
// padding.
constexpr sgs_Int maxMinDigits = 8;
// Index i of this string is the character for the 6-bit value i; base64Value relies on the same
// ordering to map a character back.
constexpr char base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reads the format argument and reports its first unknown character once.
bool loadPackFormat(sgs_Context* C, PackFormat& format)
{
    char* text = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &text, &size))
        return false;
    format = parsePackFormat({text, size_t(size)});
    // A nonzero invalidPosition only warns; the parsed format is still stored and used by the
    // caller.
    if (format.invalidPosition)
        sgs_Msg(
            C, SGS_WARNING, "invalid character at position %d (there might be more)", format.invalidPosition);
    return true;
}

// Writes the low `width` bytes of v, most significant first when bigEndian. For example, v =
// 0x01020304 with width 4 gives 01 02 03 04 big-endian and 04 03 02 01 little-endian. Bytes of v
// above width are dropped.
void putInteger(std::string& out, uint64_t v, size_t width, bool bigEndian)
{
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
        out += char((v >> shift) & 0xFF);
    }
}

// Reverses putInteger: reads width bytes from p into the low end of the result with no sign
// extension. The caller must make sure width bytes are readable.
uint64_t getInteger(const char* p, size_t width, bool bigEndian)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
        v |= uint64_t(uint8_t(p[i])) << shift;
    }
    return v;
}

// Packs one value of an item from stack item `arg`; false when it cannot be read.
bool packValue(sgs_Context* C, const PackItem& item, sgs_StkIdx arg, std::string& out)
{
    switch (item.type) {
    case 'f':
    case 'd': {
        sgs_Real r = 0;
        if (!sgs_ParseReal(C, arg, &r))
            return false;
        uint64_t bits = 0;
        // 'f' rounds the value to single precision and packs its 32 raw bits; 'd' packs the 64 raw
        // bits of the double. Both then go through putInteger, so byte order follows the item.
        if (item.type == 'f') {
            const float f = float(r);
            uint32_t b32 = 0;
            std::memcpy(&b32, &f, sizeof b32);
            bits = b32;
        } else {
            std::memcpy(&bits, &r, sizeof bits);
        }
        putInteger(out, bits, item.width(), item.bigEndian);
        return true;
    }
    case 's': {
        char* s = nullptr;
        sgs_SizeVal size = 0;
        if (!sgs_ParseString(C, arg, &s, &size))
            return false;
        // Strings fill exactly count bytes: with count 4, "ab" packs as "ab\0\0" and "abcdef"
        // packs as "abcd".
        const size_t n = std::min(item.count, size_t(size));
        out.append(s, n);
        out.append(item.count - n, '\0');
        return true;
    }
    default: {
        sgs_Int v = 0;
        if (!sgs_ParseInt(C, arg, &v))
            return false;
        // Negative integers keep their two's complement bit pattern, cut to the item width, so -1
        // in a 2-byte item packs as FF FF.
        putInteger(out, uint64_t(v), item.width(), item.bigEndian);
        return true;
    }
    }
}

// fmt_pack(fmt, v...)
int fmtPack(sgs_Context* C)
{
    SGSFN("fmt_pack");
    PackFormat format;
    if (!loadPackFormat(C, format))
        return 0;
    // Stack item 0 is the format, so values start at index 1; extra trailing arguments are
    // ignored.
    const size_t needed = format.arguments();
    const auto given = size_t(sgs_StackSize(C) - 1);
    if (given < needed) {
        sgs_Msg(C, SGS_WARNING, "expected at least %d arguments, got %d\n", int(needed), int(given));
        return 0;
    }
    // The output size is known from the format alone, so an oversized result is rejected before
    // any value is read.
    if (format.bytes() > MAX_STRING_SIZE) {
        sgs_Msg(C, SGS_WARNING, "resulting string is too long");
        return 0;
    }
    std::string out;
    out.reserve(format.bytes());
    sgs_StkIdx arg = 1;
    bool ok = true;
    for (const PackItem& item : format.items) {
        // Padding consumes no argument.
        if (item.type == 'x') {
            out.append(item.count, '\0');
            continue;
        }
        // A string item takes one argument whatever its count; every other item takes count
        // arguments.
        const size_t values = item.type == 's' ? 1 : item.count;
        for (size_t i = 0; i < values; ++i) {
            const size_t before = out.size();
            // After the first failure, ok short-circuits packValue, so every later value is
            // written as zeros too while arg keeps advancing. Partial bytes from the failed value
            // are dropped first, so the output length still equals format.bytes().
            if (!ok || !packValue(C, item, arg++, out)) {
                ok = false; // unread items stay zero bytes
                out.resize(before);
                out.append(item.type == 's' ? item.count : item.width(), '\0');
            }
        }
    }
    if (!ok)
        sgs_Msg(C, SGS_WARNING, "error in arguments, could not read all");
    // Even after a failed read, the zero-filled string is returned along with the warning.
    pushString(C, out);
    return 1;
}

// fmt_pack_count(fmt)
int fmtPackCount(sgs_Context* C)
{
    SGSFN("fmt_pack_count");
    PackFormat format;
    if (!loadPackFormat(C, format))
        return 0;
    sgs_PushInt(C, sgs_Int(format.arguments()));
    return 1;
}

// fmt_pack_size(fmt)
int fmtPackSize(sgs_Context* C)
{
    SGSFN("fmt_pack_size");
    PackFormat format;
    if (!loadPackFormat(C, format))
        return 0;
    sgs_PushInt(C, sgs_Int(format.bytes()));
    return 1;
}

// p must hold item.width() bytes. Reals reinterpret the bits; 'c', 'w' and 'l' sign-extend only
// when the item is signed, so byte FF gives -1 signed and 255 unsigned. Other integer types return
// the raw 64 bits as sgs_Int.
void unpackValue(sgs_Context* C, const PackItem& item, const char* p)
{
    const uint64_t v = getInteger(p, item.width(), item.bigEndian);
    switch (item.type) {
    case 'f': {
        const auto b32 = uint32_t(v);
        float f = 0;
        std::memcpy(&f, &b32, sizeof f);
        sgs_PushReal(C, f);
        return;
    }
    case 'd': {
        double d = 0;
        std::memcpy(&d, &v, sizeof d);
        sgs_PushReal(C, d);
        return;
    }
    case 'c': sgs_PushInt(C, item.isSigned ? sgs_Int(int8_t(v)) : sgs_Int(v)); return;
    case 'w': sgs_PushInt(C, item.isSigned ? sgs_Int(int16_t(v)) : sgs_Int(v)); return;
    case 'l': sgs_PushInt(C, item.isSigned ? sgs_Int(int32_t(v)) : sgs_Int(v)); return;
    default: sgs_PushInt(C, sgs_Int(v)); return;
    }
}

// fmt_unpack(fmt, data)
int fmtUnpack(sgs_Context* C)
{
    SGSFN("fmt_unpack");
    char *text = nullptr, *data = nullptr;
    sgs_SizeVal textSize = 0, dataSize = 0;
    if (!sgs_LoadArgs(C, "mm", &text, &textSize, &data, &dataSize))
        return 0;
    const PackFormat format = parsePackFormat({text, size_t(textSize)});
    if (format.invalidPosition)
        sgs_Msg(
            C, SGS_WARNING, "invalid character at position %d (there might be more)", format.invalidPosition);
    // The whole format size is checked first, so every pointer step below stays inside data; data
    // longer than the format is ignored.
    if (format.bytes() > size_t(dataSize)) {
        sgs_Msg(C, SGS_WARNING, "not enough data to successfully unpack");
        return 0;
    }
    // Counting from the stack size before any push gives the number of values produced, whatever
    // the item kinds.
    const sgs_StkIdx base = sgs_StackSize(C);
    const char* p = data;
    for (const PackItem& item : format.items) {
        if (item.type == 'x') {
            p += item.count;
        } else if (item.type == 's') {
            // String items keep their padding bytes; nothing is trimmed.
            sgs_PushStringBuf(C, p, sgs_SizeVal(item.count));
            p += item.count;
        } else {
            for (size_t i = 0; i < item.count; ++i, p += item.width())
                unpackValue(C, item, p);
        }
    }
    const sgs_StkIdx values = sgs_StackSize(C) - base;
    // With the separate flag each value is returned as its own result; otherwise the pushed values
    // are gathered into one array.
    if (format.separate)
        return values;
    sgs_CreateArray(C, nullptr, values);
    return 1;
}

// fmt_text([prealloc,] fmt, v...)
int fmtText(sgs_Context* C)
{
    SGSFN("fmt_text");
    // skipSizeHint gives the index of the format argument, so the values begin right after it.
    const sgs_StkIdx fmtArg = skipSizeHint(C);
    char* fmt = nullptr;
    sgs_SizeVal fmtSize = 0;
    if (!sgs_LoadArgsExt(C, fmtArg, "m", &fmt, &fmtSize))
        return 0;
    const std::string_view text(fmt, size_t(fmtSize));
    std::string out;
    int itemNumber = 0;
    sgs_StkIdx arg = fmtArg + 1;
    // Only '{' is special: "{{" writes one brace and any other '{' starts an item. Every other
    // character, including '}', is copied unchanged.
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] != '{') {
            out += text[pos++];
            continue;
        }
        if (pos + 1 < text.size() && text[pos + 1] == '{') {
            out += '{';
            pos += 2;
            continue;
        }
        ++itemNumber;
        FormatItem item;
        // parseFormatItem sees the text after the brace; a zero return aborts the whole call with
        // no result.
        const size_t used = parseFormatItem(text.substr(pos + 1), item);
        if (used == 0) {
            sgs_Msg(C, SGS_WARNING, "parsing error in item %d", itemNumber);
            return 0;
        }
        // Skips the opening brace, the used characters and one character after them, the end of
        // the item.
        pos += used + 2;
        // A value that cannot be formatted leaves "#error#" in the text and the call goes on. Its
        // argument is still consumed, so later items stay aligned with their arguments.
        if (!formatArgument(C, arg, item, out)) {
            out += "#error#";
            sgs_Msg(C, SGS_WARNING, "could not read item %d (arg. %d)", itemNumber, int(arg));
        }
        ++arg;
    }
    pushString(C, out);
    return 1;
}

// fmt_base64_encode(s)
int fmtBase64Encode(sgs_Context* C)
{
    SGSFN("fmt_base64_encode");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &str, &size))
        return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(str);
    std::string out;
    // Each pass turns up to three bytes into four characters, padding with '=' when fewer remain.
    // For example, "M" (0x4D) gives v = 0x4D0000, digits 19 and 16, and the output "TQ==".
    for (sgs_SizeVal i = 0; i < size; i += 3) {
        const sgs_SizeVal left = size - i;
        const uint32_t v
            = uint32_t(s[i]) << 16 | (left > 1 ? uint32_t(s[i + 1]) << 8 : 0) | (left > 2 ? s[i + 2] : 0);
        out += base64Digits[(v >> 18) & 63];
        out += base64Digits[(v >> 12) & 63];
        out += left > 1 ? base64Digits[(v >> 6) & 63] : '=';
        out += left > 2 ? base64Digits[v & 63] : '=';
    }
    pushString(C, out);
    return 1;
}

// Returns the 6-bit value of a Base64 digit, or -1. strchr also finds the terminating null, so c
// == 0 is excluded explicitly; '=' is not in the table and also gives -1.
int base64Value(char c)
{
    const char* at = std::strchr(base64Digits, c);
    return c && at ? int(at - base64Digits) : -1;
}

// fmt_base64_decode(s)
int fmtBase64Decode(sgs_Context* C)
{
    SGSFN("fmt_base64_decode");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &str, &size))
        return 0;
    std::string out;
    sgs_SizeVal i = 0;
    bool ended = false;
    // Input is read in whole groups of four, and the loop stops after a group that contains
    // padding.
    for (; !ended && i + 4 <= size; i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            // '=' counts as padding only in the last slot, or in the last two slots together. A
            // '=' anywhere else reaches base64Value, gets -1 and aborts the call with no result.
            const bool padding = str[i + k] == '=' && (k == 3 || (k == 2 && str[i + 3] == '='));
            v[k] = padding ? 0 : base64Value(str[i + k]);
            if (v[k] < 0) {
                sgs_Msg(C, SGS_WARNING, "fmt_base64_decode() - wrong byte value at position %d", int(i + k));
                return 0;
            }
        }
        // For example, "TQ==" gives 19, 16, 0, 0, so bits = 0x4D0000. The byte 0x4D is written,
        // and the '=' in slot 2 ends decoding.
        const uint32_t bits
            = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out += char(bits >> 16);
        if (str[i + 2] == '=') {
            ended = true;
            continue;
        }
        out += char((bits >> 8) & 0xFF);
        if (str[i + 3] == '=') {
            ended = true;
            continue;
        }
        out += char(bits & 0xFF);
    }
    // Leftover characters after the last whole group are warned about only when no padding ended
    // the input; anything after a padded group is dropped without a message.
    if (!ended && i < size)
        sgs_Msg(C, SGS_WARNING, "extra bytes detected and ignored");
    pushString(C, out);
    return 1;
}

// fmt_custom_encode(s, class, prefix, type[, mindigits = 0[, postfix]])
int fmtCustomEncode(sgs_Context* C)
{
    SGSFN("fmt_custom_encode");
    char *str = nullptr, *cls = nullptr, *prefix = nullptr, *postfix = nullptr;
    sgs_SizeVal size = 0, clsSize = 0, prefixSize = 0, postfixSize = 0;
    sgs_Int type = 0, minDigits = 0;
    if (!sgs_LoadArgs(C, "mmmi|im", &str, &size, &cls, &clsSize, &prefix, &prefixSize, &type, &minDigits,
            &postfix, &postfixSize))
        return 0;
    // numberHex and numberHexLower both produce lowercase digits; only numberHexUpper selects
    // uppercase.
    if (type < numberBinary || type > numberHexLower) {
        sgs_Msg(C, SGS_WARNING, "unknown number type (argument 4)");
        return 0;
    }
    if (minDigits > maxMinDigits) {
        sgs_Msg(C, SGS_WARNING, "min. number of digits (argument 5) must be less than or equal to 8");
        return 0;
    }
    CharClass matcher;
    // loadCharClass reports its own errors; a class that fails to load ends the call with no
    // result.
    if (!loadCharClass(C, {cls, size_t(clsSize)}, matcher))
        return 0;
    const unsigned base = type == numberBinary ? 2
        : type == numberOctal                  ? 8
        : type == numberDecimal                ? 10
                                               : 16;
    const char* digits = type == numberHexUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    // Bytes outside the class are copied as they are. Each matching byte is replaced by prefix,
    // its number and the optional postfix; for example, '/' (47) with hex, mindigits 4 and prefix
    // "%" becomes "%002f".
    for (sgs_SizeVal i = 0; i < size; ++i) {
        const auto c = uint8_t(str[i]);
        if (!matcher.matches(c)) {
            out += char(c);
            continue;
        }
        std::string number;
        // The number.empty() test makes byte 0 produce "0" instead of an empty string.
        for (unsigned v = c; v || number.empty(); v /= base)
            number.insert(number.begin(), digits[v % base]);
        while (sgs_Int(number.size()) < minDigits)
            number.insert(number.begin(), '0');
        out.append(prefix, size_t(prefixSize));
        out += number;
        // postfix stays null when the sixth argument is omitted.
        if (postfix)
            out.append(postfix, size_t(postfixSize));
    }
    pushString(C, out);
    return 1;
}

// fmt_charcc(ch, class)
int fmtCharcc(sgs_Context* C)
{
    SGSFN("fmt_charcc");
    char *ch = nullptr, *cls = nullptr;
    sgs_SizeVal chSize = 0, clsSize = 0;
    if (!sgs_LoadArgs(C, "mm", &ch, &chSize, &cls, &clsSize))
        return 0;
    // Only the first byte of the string is tested; the rest is ignored.
    if (chSize < 1) {
        sgs_Msg(C, SGS_WARNING, "argument 1 (string) needs at least one character");
        return 0;
    }
    CharClass matcher;
    if (!loadCharClass(C, {cls, size_t(clsSize)}, matcher))
        return 0;
    sgs_PushBool(C, matcher.matches(uint8_t(ch[0])));
    return 1;
}

// These are the script-visible names of the library functions; the two parser constructors are the
// ones declared in FmtStream.h.
const sgs_RegFuncConst fmtFunctions[] = {
    {"fmt_pack", fmtPack},
    {"fmt_pack_count", fmtPackCount},
    {"fmt_pack_size", fmtPackSize},
    {"fmt_unpack", fmtUnpack},
    {"fmt_text", fmtText},
    {"fmt_base64_encode", fmtBase64Encode},
    {"fmt_base64_decode", fmtBase64Decode},
    {"fmt_custom_encode", fmtCustomEncode},
    {"fmt_charcc", fmtCharcc},
    {"fmt_parser", fmtParser},
    {"fmt_string_parser", fmtStringParser},
};

const sgs_RegIntConst fmtConstants[] = {
    {"FMT_NUMBER_BINARY", numberBinary},
    {"FMT_NUMBER_OCTAL", numberOctal},
    {"FMT_NUMBER_DECIMAL", numberDecimal},
    {"FMT_NUMBER_HEX", numberHex},
    {"FMT_NUMBER_HEX_UC", numberHexUpper},
    {"FMT_NUMBER_HEX_LC", numberHexLower},
};

} // namespace

// Registers every function and constant from the two tables into the context.
extern "C" SGSRESULT sgs_LoadLib_Fmt(sgs_Context* C)
{
    sgs_RegFuncConsts(C, fmtFunctions, int(std::size(fmtFunctions)));
    sgs_RegIntConsts(C, fmtConstants, int(std::size(fmtConstants)));
    return SGS_SUCCESS;
}
