// The string library: byte-string functions. Offsets are byte offsets; negative ones count
// from the end unless a flag says otherwise.
#include "sgs/lib/LibSupport.h"
#include "sgs/lib/TextFormat.h"
#include "sgs/lib/Utf8.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace Brivell::sgs;

namespace {

// Flag bits that scripts pass as the optional `flags` argument; they are exported under the
// STRING_* names in stringConstants. The pad and trim pairs reuse the values 1 and 2, but each
// pair is read only by its own function. noRevIndex turns a negative index into a warning, and
// strictRanges turns an out-of-range request into a warning instead of clipping it.
constexpr sgs_Int noRevIndex = 1, strictRanges = 2;
constexpr sgs_Int padLeft = 1, padRight = 2;
constexpr sgs_Int trimLeft = 1, trimRight = 2;

// Whether optional argument `index` was passed: a null there counts as not given, as in
// sgs_LoadArgs.
bool argGiven(sgs_Context* C, sgs_StkIdx index)
{
    // An index past the end of the stack counts as not given. This lets callers keep a default
    // even when the script passes null explicitly in that position.
    return index < sgs_StackSize(C) && sgs_ItemType(C, index) != SGS_VT_NULL;
}

using Bytes = std::string_view;

// Resolves a negative index against the size; false after the warning when the flags forbid it.
bool resolveIndex(sgs_Context* C, sgs_Int& index, sgs_Int size, sgs_Int flags)
{
    // Non-negative indices pass through unchanged, even past the end; callers clip or reject them
    // later. A negative one is shifted by the size and may stay negative, e.g. -7 on size 5 gives
    // -2.
    if (index >= 0)
        return true;
    if (flags & noRevIndex) {
        sgs_Msg(C, SGS_WARNING, "detected negative indices");
        return false;
    }
    index += size;
    return true;
}

// Offsets and counts beyond this behave like any larger one against a string of at most 2^31-1
// bytes; clamping them keeps the range arithmetic from overflowing.
constexpr sgs_Int offsetBound = sgs_Int(1) << 40;

// Clamping both sides keeps sums such as from + count, and size - from, far from the sgs_Int
// limits before partRange and clipRange combine them.
sgs_Int clampOffset(sgs_Int v) { return std::clamp(v, -offsetBound, offsetBound); }

// The bytes [from, from + count) clipped to the string. A range that starts before the string and
// ends exactly at its start still takes the first byte, as the stock engine does (of an empty
// string, where the stock engine reads past the end, it takes nothing).
Bytes clipRange(Bytes s, sgs_Int from, sgs_Int count)
{
    // A negative start shortens the count by the part before the string. Example on a 10-byte
    // string: from -2, count 5 gives count 3 from byte 0. From -2, count 2 reaches exactly 0 and
    // is bumped to 1, so the first byte is taken.
    if (from < 0) {
        count += from;
        from = 0;
        if (count == 0)
            count = 1;
    }
    if (count <= 0 || from >= sgs_Int(s.size()))
        return {};
    // Taking the smaller of count and the bytes left keeps substr inside the string; from is
    // already known to be within it.
    return s.substr(size_t(from), size_t(std::min(count, sgs_Int(s.size()) - from)));
}

// Calls `visit` with each element of an array in order until it returns false; false then.
template <class Visit> bool forEachElement(sgs_Context* C, sgs_Variable arr, Visit visit)
{
    // Each element is pushed, handed to visit and popped before the next one, so the stack height
    // is the same after every step and after an early stop.
    const sgs_SizeVal n = sgs_ArraySize(arr);
    for (sgs_SizeVal i = 0; i < n; ++i) {
        sgs_PushNumIndex(C, arr, i);
        const bool more = visit(sgs_StackItem(C, -1));
        sgs_Pop(C, 1);
        if (!more)
            return false;
    }
    return true;
}

// string_cut(s, from[, to[, flags]])
int stringCut(sgs_Context* C)
{
    // Takes the inclusive byte range [from, to]; `to` defaults to the last byte. Example: "hello"
    // with from 1 and to -2 resolves `to` to 3 and yields "ell".
    SGSFN("string_cut");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    sgs_Int from = 0, to = 0, flags = 0;
    if (!sgs_LoadArgs(C, "mi|ii", &str, &size, &from, &to, &flags))
        return 0;
    // Stack index 2 is the third argument; a missing or null one keeps the whole tail.
    if (!argGiven(C, 2))
        to = size - 1;
    if (!resolveIndex(C, from, size, flags) || !resolveIndex(C, to, size, flags))
        return 0;
    // In strict mode, any endpoint outside [0, size) or a reversed range is an error with no
    // result, rather than being clipped below.
    if ((flags & strictRanges) && (from > to || from < 0 || to < 0 || from >= size || to >= size)) {
        sgs_Msg(C, SGS_WARNING, "invalid character range");
        return 0;
    }
    // Outside strict mode, an empty or fully outside range gives an empty string. Otherwise the
    // endpoints are clamped into the string at 136 and 137.
    if (from > to || from >= size || to < 0) {
        pushString(C, {});
        return 1;
    }
    from = std::max<sgs_Int>(from, 0);
    to = std::min<sgs_Int>(to, size - 1);
    // The length is to - from + 1 because both ends are inclusive.
    pushString(C, Bytes(str, size_t(size)).substr(size_t(from), size_t(to - from + 1)));
    return 1;
}

// Reads (s, from[, count[, flags]]) with string_part's range rules.
bool partRange(sgs_Context* C, int firstArg, Bytes& s, sgs_Int& from, sgs_Int& count)
{
    // Shared by string_part (firstArg 1, `from` required) and string_utf8_length (firstArg 0,
    // `from` optional). In both cases count is the argument at stack index 2.
    char* str = nullptr;
    sgs_SizeVal size = 0;
    sgs_Int flags = 0;
    from = 0;
    count = 0;
    // The two format strings differ only in where the optional part begins. The same four outputs
    // are filled in either case.
    const char* format = firstArg == 1 ? "mi|ii" : "m|iii";
    if (!sgs_LoadArgs(C, format, &str, &size, &from, &count, &flags))
        return false;
    // Checked before clamping: a missing or null count means everything from `from` to the end.
    const bool countGiven = argGiven(C, 2);
    s = Bytes(str, size_t(size));
    from = clampOffset(from);
    count = clampOffset(count);
    if (!resolveIndex(C, from, size, flags))
        return false;
    // The default count is computed after `from` is resolved. Example: "hello" with from -2 gives
    // from 3 and count 2.
    if (!countGiven)
        count = size - from;
    // A negative count is also taken relative to the size, e.g. count -1 on a 5-byte string
    // becomes 4. With noRevIndex it is rejected instead.
    if (!resolveIndex(C, count, size, flags))
        return false;
    // Strict mode requires the whole range [from, from + count) to lie inside the string.
    if ((flags & strictRanges) && (from < 0 || count < 0 || from >= size || from + count > size)) {
        sgs_Msg(C, SGS_WARNING, "invalid character range");
        return false;
    }
    return true;
}

// string_part(s, from[, count[, flags]])
int stringPart(sgs_Context* C)
{
    // Non-strict out-of-range requests are clipped by clipRange rather than rejected. Example:
    // string_part("hello", 1, 3) gives "ell".
    SGSFN("string_part");
    Bytes s;
    sgs_Int from = 0, count = 0;
    if (!partRange(C, 1, s, from, count))
        return 0;
    pushString(C, clipRange(s, from, count));
    return 1;
}

// string_reverse(s)
int stringReverse(sgs_Context* C)
{
    // Reverses bytes, not characters, so multi-byte UTF-8 sequences come out with their bytes in
    // reverse order.
    SGSFN("string_reverse");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &str, &size))
        return 0;
    std::string out(str, size_t(size));
    std::reverse(out.begin(), out.end());
    pushString(C, out);
    return 1;
}

// string_pad(s, size[, pad = " "[, flags = STRING_PAD_RIGHT]])
int stringPad(sgs_Context* C)
{
    // Defaults to padding with a single space on the right. padSize starts at 1 to match that
    // default pad, and sgs_LoadArgs overwrites both when a pad is passed.
    SGSFN("string_pad");
    char *str = nullptr, *pad = nullptr;
    sgs_SizeVal size = 0, padSize = 1;
    sgs_Int target = 0, flags = padRight;
    char space[] = " ";
    pad = space;
    if (!sgs_LoadArgs(C, "mi|mi", &str, &size, &target, &pad, &padSize, &flags))
        return 0;
    // The input is returned unchanged when it is already long enough, when neither side flag is
    // set, or when the pad is empty.
    if (target <= size || !(flags & (padLeft | padRight)) || padSize <= 0) {
        pushString(C, Bytes(str, size_t(size)));
        return 1;
    }
    // Checked before allocating, so an oversized target warns instead of building a huge string.
    if (uint64_t(target) > MAX_STRING_SIZE) {
        sgs_Msg(C, SGS_WARNING, "resulting string is too long");
        return 0;
    }
    const size_t total = size_t(target), extra = total - size_t(size);
    // With both flags, the left side gets the larger half: extra 5 gives left 3 and right 2. With
    // only padLeft it gets all of the extra, and with only padRight it gets none.
    const size_t left = !(flags & padLeft) ? 0 : (flags & padRight) ? (extra + 1) / 2 : extra;
    std::string out(total, ' ');
    // The pad pattern is tiled from position 0 of the whole result, and the input is then copied
    // over the middle. Example: "ab" to 6 with pad "xy" on both sides gives "xyxyxy", then
    // "xyabxy" with left 2.
    for (size_t i = 0; i < total; ++i)
        out[i] = pad[i % size_t(padSize)];
    std::memcpy(out.data() + left, str, size_t(size));
    pushString(C, out);
    return 1;
}

// string_repeat(s, n)
int stringRepeat(sgs_Context* C)
{
    // Repeats the bytes `count` times. A count of 0 gives an empty string.
    SGSFN("string_repeat");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    sgs_Int count = 0;
    if (!sgs_LoadArgs(C, "mi", &str, &size, &count))
        return 0;
    if (count < 0) {
        sgs_Msg(C, SGS_WARNING, "argument 2 (count) must be at least 0");
        return 0;
    }
    // Handled before the length check so that check never divides by zero.
    if (size == 0) {
        pushString(C, {});
        return 1;
    }
    // Comparing count against MAX_STRING_SIZE / size avoids computing the product, which could
    // overflow.
    if (uint64_t(count) > MAX_STRING_SIZE / size_t(size)) {
        sgs_Msg(C, SGS_WARNING, "resulting string is too long");
        return 0;
    }
    std::string out;
    out.reserve(size_t(count) * size_t(size));
    for (sgs_Int i = 0; i < count; ++i)
        out.append(str, size_t(size));
    pushString(C, out);
    return 1;
}

// Shared guard for the search functions. An empty needle would make string_count's non-overlapping
// loop advance by zero and never end.
bool nonEmptySubstring(sgs_Context* C, sgs_SizeVal size)
{
    if (size > 0)
        return true;
    sgs_Msg(C, SGS_WARNING, "argument 2 (substring) length must be bigger than 0");
    return false;
}

// string_count(s, sub[, overlap])
int stringCount(sgs_Context* C)
{
    // Counts matches left to right. Example: "aaaa" with "aa" gives 2, or 3 when overlap is true,
    // because the next search starts one byte after a match instead of after its end.
    SGSFN("string_count");
    char *str = nullptr, *sub = nullptr;
    sgs_SizeVal size = 0, subSize = 0;
    sgs_Bool overlap = 0;
    if (!sgs_LoadArgs(C, "mm|b", &str, &size, &sub, &subSize, &overlap) || !nonEmptySubstring(C, subSize))
        return 0;
    const Bytes s(str, size_t(size)), needle(sub, size_t(subSize));
    sgs_Int count = 0;
    for (size_t at = s.find(needle); at != Bytes::npos;
         at = s.find(needle, at + (overlap ? 1 : needle.size())))
        ++count;
    sgs_PushInt(C, count);
    return 1;
}

// string_find(s, sub[, from = 0])
int stringFind(sgs_Context* C)
{
    // Returns the byte offset of the first match at or after `from`. It returns no value when
    // there is none.
    SGSFN("string_find");
    char *str = nullptr, *sub = nullptr;
    sgs_SizeVal size = 0, subSize = 0;
    sgs_Int from = 0;
    if (!sgs_LoadArgs(C, "mm|i", &str, &size, &sub, &subSize, &from) || !nonEmptySubstring(C, subSize))
        return 0;
    // A negative start counts from the end and is floored at 0, e.g. -10 on a 5-byte string
    // searches from 0.
    if (from < 0)
        from = std::max<sgs_Int>(from + size, 0);
    // A start past the end finds nothing. A start equal to the size is still passed to find, which
    // cannot match a non-empty needle there.
    const size_t at = from > size ? Bytes::npos
                                  : Bytes(str, size_t(size)).find(Bytes(sub, size_t(subSize)), size_t(from));
    if (at == Bytes::npos)
        return 0;
    sgs_PushInt(C, sgs_Int(at));
    return 1;
}

// string_find_rev(s, sub[, from = -1])
int stringFindRev(sgs_Context* C)
{
    // Returns the offset of the last match that starts at or before `from`. The default -1 means
    // the last byte.
    SGSFN("string_find_rev");
    char *str = nullptr, *sub = nullptr;
    sgs_SizeVal size = 0, subSize = 0;
    sgs_Int from = -1;
    if (!sgs_LoadArgs(C, "mm|i", &str, &size, &sub, &subSize, &from) || !nonEmptySubstring(C, subSize))
        return 0;
    // After adding the size, a start still below 0 means no position can match, so no value is
    // returned.
    if (from < 0)
        from += size;
    if (from < 0)
        return 0;
    const size_t at = Bytes(str, size_t(size)).rfind(Bytes(sub, size_t(subSize)), size_t(from));
    if (at == Bytes::npos)
        return 0;
    sgs_PushInt(C, sgs_Int(at));
    return 1;
}

// Replaces every non-overlapping `from` left to right; an empty `from` empties the text.
std::string replaceAll(Bytes text, Bytes from, Bytes to)
{
    // Returning early also keeps the loop below from finding an empty pattern at the same position
    // forever.
    if (from.empty())
        return {};
    std::string out;
    size_t pos = 0;
    // Searching resumes after the end of each match, so matches never overlap. Example: "aaa" with
    // "aa" replaced by "b" gives "ba".
    for (size_t at = text.find(from); at != Bytes::npos; at = text.find(from, pos)) {
        out.append(text.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The string forms of an array's elements.
std::vector<std::string> arrayStrings(sgs_Context* C, sgs_Variable arr)
{
    // Each element is converted with stringForm, so numbers and other values take part as their
    // string forms.
    std::vector<std::string> out;
    forEachElement(C, arr, [&](sgs_Variable v) {
        out.push_back(stringForm(C, v));
        return true;
    });
    return out;
}

// string_replace(s, from, to)
int stringReplace(sgs_Context* C)
{
    // Pattern and replacement may each be a string or an array. A replacement array is allowed
    // only with a pattern array.
    SGSFN("string_replace");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &str, &size))
        return 0;
    // Read with sgs_OptStackItem so missing arguments can be reported as "nothing" in the warnings
    // below.
    const sgs_Variable from = sgs_OptStackItem(C, 1), to = sgs_OptStackItem(C, 2);
    const bool fromArray = sgs_IsArray(from), toArray = sgs_IsArray(to);
    // plain values count as their string forms; only a pattern array also takes a replacement array
    char* fromText = nullptr;
    char* toText = nullptr;
    sgs_SizeVal fromSize = 0, toSize = 0;
    if (!fromArray && !sgs_ParseString(C, 1, &fromText, &fromSize)) {
        sgs_Msg(C, SGS_WARNING, "argument 2 - expected array or string, got %s",
            sgs_StackSize(C) > 1 ? messageTypeName(from) : "nothing");
        return 0;
    }
    if (!toArray && !sgs_ParseString(C, 2, &toText, &toSize)) {
        sgs_Msg(C, SGS_WARNING, "argument 3 - expected %s, got %s", fromArray ? "array or string" : "string",
            sgs_StackSize(C) > 2 ? messageTypeName(to) : "nothing");
        return 0;
    }
    // Reached only when the pattern was parsed as a string; an array replacement has no meaning
    // for it.
    if (toArray && !fromArray) {
        sgs_Msg(C, SGS_WARNING, "argument 3 - expected string, got array");
        return 0;
    }
    std::string text(str, size_t(size));
    if (!fromArray) {
        text = replaceAll(text, Bytes(fromText, size_t(fromSize)), Bytes(toText, size_t(toSize)));
    } else {
        // Patterns are applied one after another, each to the previous result. Replacements cycle
        // by index: patterns [a, b, c] with [x, y] map a to x, b to y and c to x. An empty
        // replacement array deletes every pattern.
        const std::vector<std::string> patterns = arrayStrings(C, from);
        const std::vector<std::string> replacements
            = toArray ? arrayStrings(C, to) : std::vector<std::string> {std::string(toText, size_t(toSize))};
        for (size_t i = 0; i < patterns.size(); ++i)
            text = replaceAll(
                text, patterns[i], replacements.empty() ? "" : replacements[i % replacements.size()]);
    }
    pushString(C, text);
    return 1;
}

// string_translate(s, map)
int stringTranslate(sgs_Context* C)
{
    // Each key of the map is replaced by its value, in the map's iteration order. Later pairs work
    // on the output of earlier ones, so they can match text that earlier values inserted.
    SGSFN("string_translate");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    sgs_Variable table;
    if (!sgs_LoadArgs(C, "mv", &str, &size, &table))
        return 0;
    sgs_Variable it;
    // Any value that cannot be iterated is rejected here, with a warning and no result.
    if (!sgs_CreateIterator(C, &it, table)) {
        sgs_Msg(C, SGS_WARNING, "failed to read data");
        return 0;
    }
    std::string text(str, size_t(size));
    while (sgs_IterAdvance(C, it) > 0) {
        sgs_Variable key, value;
        sgs_IterGetData(C, it, &key, &value);
        text = replaceAll(text, stringForm(C, key), stringForm(C, value));
        // Key and value are released each round, and the iterator after the loop at 411.
        sgs_Release(C, &key);
        sgs_Release(C, &value);
    }
    sgs_Release(C, &it);
    pushString(C, text);
    return 1;
}

// string_trim(s[, chars = " \t\r\n"[, flags = STRING_TRIM_LEFT | STRING_TRIM_RIGHT]])
int stringTrim(sgs_Context* C)
{
    // Strips bytes found in `chars` from the chosen ends. charsSize 4 is the length of the default
    // set. Example: "  a\n" gives "a".
    SGSFN("string_trim");
    char *str = nullptr, *chars = nullptr;
    sgs_SizeVal size = 0, charsSize = 4;
    char whitespace[] = " \t\r\n";
    chars = whitespace;
    sgs_Int flags = trimLeft | trimRight;
    if (!sgs_LoadArgs(C, "m|mi", &str, &size, &chars, &charsSize, &flags))
        return 0;
    const Bytes set(chars, size_t(charsSize));
    Bytes s(str, size_t(size));
    if (flags & trimLeft)
        while (!s.empty() && set.find(s.front()) != Bytes::npos)
            s.remove_prefix(1);
    if (flags & trimRight)
        while (!s.empty() && set.find(s.back()) != Bytes::npos)
            s.remove_suffix(1);
    pushString(C, s);
    return 1;
}

// Only ASCII letters change; every other byte, including those in UTF-8 sequences, is copied as
// is.
template <bool upper> int changeCase(sgs_Context* C, const char* name)
{
    SGSFN(name);
    char* str = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &str, &size))
        return 0;
    std::string out(str, size_t(size));
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    pushString(C, out);
    return 1;
}

// string_toupper(s), string_tolower(s)
int stringToUpper(sgs_Context* C) { return changeCase<true>(C, "string_toupper"); }
int stringToLower(sgs_Context* C) { return changeCase<false>(C, "string_tolower"); }

// string_compare(a, b[, max = 0[, from = 0]])
int stringCompare(sgs_Context* C)
{
    // Returns -1, 0 or 1. Both strings are first cut at the same start offset and, when max is
    // above 0, limited to max bytes.
    SGSFN("string_compare");
    char *a = nullptr, *b = nullptr;
    sgs_SizeVal aSize = 0, bSize = 0;
    sgs_Int max = 0, from = 0;
    if (!sgs_LoadArgs(C, "mm|ii", &a, &aSize, &b, &bSize, &max, &from))
        return 0;
    Bytes x(a, size_t(aSize)), y(b, size_t(bSize));
    // A negative start counts from the end of each string separately and is floored at 0. Example:
    // "hello" with from -2 compares "lo".
    const auto start = [from](Bytes s) {
        const sgs_Int at = from < 0 ? std::max<sgs_Int>(sgs_Int(s.size()) + from, 0)
                                    : std::min<sgs_Int>(from, sgs_Int(s.size()));
        return s.substr(size_t(at));
    };
    x = start(x);
    y = start(y);
    // A max of 0 or below means no length limit.
    if (max > 0) {
        x = x.substr(0, size_t(std::min<sgs_Int>(max, sgs_Int(x.size()))));
        y = y.substr(0, size_t(std::min<sgs_Int>(max, sgs_Int(y.size()))));
    }
    int result = 0;
    // The first differing byte decides. When none differs, the shorter string is less. Example:
    // byte 0xE9 against 'a' gives 1 unsigned, but -1 as signed char because -23 < 97.
    for (size_t i = 0; i < std::min(x.size(), y.size()) && result == 0; ++i) {
        // bytes compare unsigned, except with a start offset where the original compared signed chars
        const int p = from != 0 ? int(static_cast<signed char>(x[i])) : int(uint8_t(x[i]));
        const int q = from != 0 ? int(static_cast<signed char>(y[i])) : int(uint8_t(y[i]));
        result = p < q ? -1 : p > q ? 1 : 0;
    }
    if (result == 0)
        result = x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    sgs_PushInt(C, result);
    return 1;
}

// string_implode(arr, sep)
int stringImplode(sgs_Context* C)
{
    // The separator goes only between items: [1, 2, 3] with ", " gives "1, 2, 3", and an empty
    // array gives "".
    SGSFN("string_implode");
    sgs_SizeVal count = 0;
    char* sep = nullptr;
    sgs_SizeVal sepSize = 0;
    if (!sgs_LoadArgs(C, "am", &count, &sep, &sepSize))
        return 0;
    std::string out;
    // Index 0 is the array already checked by the "a" format.
    const std::vector<std::string> parts = arrayStrings(C, sgs_StackItem(C, 0));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.append(sep, size_t(sepSize));
        out += parts[i];
    }
    pushString(C, out);
    return 1;
}

// string_explode(s, sep)
int stringExplode(sgs_Context* C)
{
    // Splits the string into an array of pieces, using the whole separator as the delimiter.
    SGSFN("string_explode");
    char *str = nullptr, *sep = nullptr;
    sgs_SizeVal size = 0, sepSize = 0;
    if (!sgs_LoadArgs(C, "mm", &str, &size, &sep, &sepSize))
        return 0;
    const Bytes s(str, size_t(size)), separator(sep, size_t(sepSize));
    int count = 0;
    // An empty separator splits into single bytes. An empty string then gives an empty array.
    if (separator.empty()) {
        for (const char& c : s) {
            pushString(C, Bytes(&c, 1));
            ++count;
        }
    } else {
        // A non-empty separator always yields at least one piece. Example: "a,,b" on "," gives
        // ["a", "", "b"], and "" gives [""].
        size_t pos = 0;
        for (size_t at = s.find(separator); at != Bytes::npos; at = s.find(separator, pos)) {
            pushString(C, s.substr(pos, at - pos));
            ++count;
            pos = at + separator.size();
        }
        pushString(C, s.substr(pos));
        ++count;
    }
    // Builds the array from the `count` pieces just pushed, in push order.
    sgs_CreateArray(C, nullptr, count);
    return 1;
}

// Converts with sgs_GetIntP and accepts only 0 to 255. Out-of-range values warn and append
// nothing.
bool byteValue(sgs_Context* C, sgs_Variable v, std::string& out)
{
    const sgs_Int b = sgs_GetIntP(C, &v);
    if (b < 0 || b > 255) {
        sgs_Msg(C, SGS_WARNING, "invalid byte value");
        return false;
    }
    out += char(b);
    return true;
}

// string_frombytes(arr | int)
int stringFromBytes(sgs_Context* C)
{
    // An array must hold only valid bytes; the first bad element stops the call with no result. A
    // single value is accepted only when its type is int.
    SGSFN("string_frombytes");
    const sgs_Variable arg = sgs_OptStackItem(C, 0);
    std::string out;
    if (sgs_IsArray(arg)) {
        if (!forEachElement(C, arg, [&](sgs_Variable v) { return byteValue(C, v, out); }))
            return 0;
    } else if (arg.type == SGS_VT_INT) {
        if (!byteValue(C, arg, out))
            return 0;
    } else {
        sgs_Msg(C, SGS_WARNING, "argument 1 - expected array or int, got %s",
            sgs_StackSize(C) > 0 ? messageTypeName(arg) : "nothing");
        return 0;
    }
    pushString(C, out);
    return 1;
}

// string_utf8_decode(s)
int stringUtf8Decode(sgs_Context* C)
{
    // Each step decodes one sequence with decodeUtf8, pushes its code point and advances by its
    // length. The pushed ints then become the array.
    SGSFN("string_utf8_decode");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &str, &size))
        return 0;
    const Bytes s(str, size_t(size));
    int count = 0;
    for (size_t pos = 0; pos < s.size(); ++count) {
        const Utf8Char ch = decodeUtf8(s, pos);
        sgs_PushInt(C, ch.codePoint);
        pos += ch.length;
    }
    sgs_CreateArray(C, nullptr, count);
    return 1;
}

// string_utf8_encode(arr) or string_utf8_encode(cp...)
int stringUtf8Encode(sgs_Context* C)
{
    // Takes either one array of code points or any number of code point arguments.
    SGSFN("string_utf8_encode");
    std::string out;
    const auto append = [&](sgs_Variable v) {
        const sgs_Int cp = sgs_GetIntP(C, &v);
        // Code points below 0 or above 0x10FFFF are handed to appendUtf8 as one fixed marker value
        // instead of the raw number.
        appendUtf8(out, cp < 0 || cp > 0x10FFFF ? 0xFFFFFFFFu : uint32_t(cp));
        return true;
    };
    const sgs_Variable first = sgs_OptStackItem(C, 0);
    // Only a lone array argument is read as a list. string_utf8_encode([65, 66]) and
    // string_utf8_encode(65, 66) give the same result.
    if (sgs_StackSize(C) == 1 && sgs_IsArray(first)) {
        forEachElement(C, first, append);
    } else {
        for (sgs_StkIdx i = 0; i < sgs_StackSize(C); ++i)
            append(sgs_StackItem(C, i));
    }
    pushString(C, out);
    return 1;
}

// string_utf8_offset(s, n[, from = 0]): a negative `from` counts from the end
int stringUtf8Offset(sgs_Context* C)
{
    // Returns the byte offset reached after stepping over n sequences from `from`, and whether all
    // n fitted. Example: "aé" (3 bytes) with n 2 gives 3 and true; with n 5 it gives 3 and false.
    SGSFN("string_utf8_offset");
    char* str = nullptr;
    sgs_SizeVal size = 0;
    sgs_Int chars = 0, from = 0;
    if (!sgs_LoadArgs(C, "mi|i", &str, &size, &chars, &from))
        return 0;
    // A start equal to the size is rejected below unless the string is empty.
    if (from < 0)
        from += size;
    // the start of any string, even an empty one, is a valid start; another must be inside it
    if (from != 0 && (from < 0 || from >= size)) {
        sgs_Msg(C, SGS_WARNING, "starting offset out of bounds");
        return 0;
    }
    if (chars < 0) {
        sgs_Msg(C, SGS_WARNING, "negative character number is not allowed");
        return 0;
    }
    const Bytes s(str, size_t(size));
    size_t pos = size_t(from);
    for (; chars > 0 && pos < s.size(); --chars)
        pos += decodeUtf8(s, pos).length;
    sgs_PushInt(C, sgs_Int(pos));
    sgs_PushBool(C, chars == 0);
    return 2;
}

// string_utf8_length(s[, from[, count[, flags]]])
int stringUtf8Length(sgs_Context* C)
{
    // Counts UTF-8 sequences within the clipped byte range. The sequence boundaries come from
    // decodeUtf8 run on the clipped view, so a sequence cut by the range end is judged there.
    SGSFN("string_utf8_length");
    Bytes s;
    sgs_Int from = 0, count = 0;
    if (!partRange(C, 0, s, from, count))
        return 0;
    const Bytes range = clipRange(s, from, count);
    sgs_Int chars = 0;
    for (size_t pos = 0; pos < range.size(); ++chars)
        pos += decodeUtf8(range, pos).length;
    sgs_PushInt(C, chars);
    return 1;
}

// ---- utf8_iterator ----

// Keys are byte offsets, values code points. The iterator starts pre-positioned at `offset`: the
// first advance stays there, each later one steps over one sequence.
struct Utf8Iterator {
    // Held with sgs_Acquire in newUtf8Iterator and released in utf8IterDestruct.
    sgs_Variable string;
    // Byte offset of the current sequence. A value equal to the string size means the iterator is
    // at the end.
    size_t offset;
    // False until the first advance. That advance only sets this flag, so the element at `offset`
    // is the first one seen.
    bool started;
};

int utf8IterDestruct(sgs_Context* C, sgs_VarObj* obj)
{
    auto* it = static_cast<Utf8Iterator*>(obj->data);
    sgs_Release(C, &it->string);
    return SGS_SUCCESS;
}

int utf8IterGetNext(sgs_Context* C, sgs_VarObj* obj, int flags)
{
    // A flags value of 0 means advance, returning 1 while an element remains. Other flags push the
    // key and/or value of the current element. Example: "aé" visits offsets 0 and 1; the next step
    // reaches 3, the end, and returns 0.
    auto* it = static_cast<Utf8Iterator*>(obj->data);
    const Bytes s = stringView(it->string);
    if (flags == 0) {
        if (!it->started) {
            it->started = true;
            return 1;
        }
        if (it->offset < s.size())
            it->offset += decodeUtf8(s, it->offset).length;
        return it->offset < s.size() ? 1 : 0;
    }
    // Reading before the first advance, or at the end, is an out-of-bounds error.
    if (!it->started || it->offset >= s.size())
        return SGS_EBOUNDS;
    if (flags & SGS_GETNEXT_KEY)
        sgs_PushInt(C, sgs_Int(it->offset));
    if (flags & SGS_GETNEXT_VALUE)
        sgs_PushInt(C, decodeUtf8(s, it->offset).codePoint);
    return SGS_SUCCESS;
}

// Declared ahead because utf8IterConvert clones through it before the interface table that it
// needs is defined.
Utf8Iterator* newUtf8Iterator(sgs_Context* C, sgs_Variable string, sgs_Int offset);

// A start outside the string, negative or past its end, leaves the iterator without a current
// element (scripts written for the stock engine see a negative one so); it is kept as the end.
size_t startOffset(sgs_Variable string, sgs_Int offset)
{
    // An offset equal to the size is kept as the end. Example with size 5: 7 and -1 both become 5.
    const sgs_Int size = sgs_GetStringSizeP(&string);
    return size_t(offset < 0 || offset > size ? size : offset);
}

int utf8IterConvert(sgs_Context* C, sgs_VarObj* obj, int type)
{
    auto* it = static_cast<Utf8Iterator*>(obj->data);
    // Iterating the iterator yields the object itself, so a loop consumes its own position.
    if (type == SGS_CONVOP_TOITER) {
        sgs_PushObjectPtr(C, obj);
        return SGS_SUCCESS;
    }
    if (type == SGS_CONVOP_CLONE) {
        // newUtf8Iterator pushes the copy, which is the clone's result. Copying `started` keeps
        // the copy at the same point in its walk.
        Utf8Iterator* copy = newUtf8Iterator(C, it->string, sgs_Int(it->offset));
        copy->started = it->started;
        return SGS_SUCCESS;
    }
    return SGS_ENOTSUP;
}

// Only the subject is kept; a rebuilt iterator starts over.
int utf8IterSerialize(sgs_Context* C, sgs_VarObj* obj)
{
    // Writes a call to string_utf8_iterator with the string as its only argument, so the rebuilt
    // iterator gets the default offset 0.
    auto* it = static_cast<Utf8Iterator*>(obj->data);
    sgs_Serialize(C, it->string);
    sgs_SerializeObject(C, 1, "string_utf8_iterator");
    return SGS_SUCCESS;
}

bool isPropertyName(sgs_Context* C, const char* name)
{
    // The property name is the key at stack index 0; only string keys can match.
    const sgs_Variable key = sgs_StackItem(C, 0);
    return key.type == SGS_VT_STRING && stringView(key) == name;
}

// `offset` is write-only
int utf8IterGetIndex(sgs_Context* C, sgs_VarObj* obj)
{
    // Reading any key other than "string" reports not found.
    auto* it = static_cast<Utf8Iterator*>(obj->data);
    if (isPropertyName(C, "string")) {
        sgs_PushVariable(C, it->string);
        return SGS_SUCCESS;
    }
    return SGS_ENOTFND;
}

int utf8IterSetIndex(sgs_Context* C, sgs_VarObj* obj)
{
    // Setting `offset` moves the iterator and clears `started`, so the next advance lands exactly
    // on the new offset. Non-integer values are rejected, and offsets out of range become the end.
    auto* it = static_cast<Utf8Iterator*>(obj->data);
    if (!isPropertyName(C, "offset"))
        return SGS_ENOTFND;
    sgs_Int offset = 0;
    if (!sgs_ParseInt(C, 1, &offset))
        return SGS_EINVAL;
    it->offset = startOffset(it->string, offset);
    it->started = false;
    return SGS_SUCCESS;
}

// Callbacks are placed in sgs_ObjInterface's fixed slot order. The null slots leave those
// operations unsupported.
sgs_ObjInterface utf8IteratorInterface = {
    "utf8_iterator",
    utf8IterDestruct,
    nullptr,
    utf8IterGetIndex,
    utf8IterSetIndex,
    utf8IterConvert,
    utf8IterSerialize,
    nullptr,
    utf8IterGetNext,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Pushes the new iterator.
Utf8Iterator* newUtf8Iterator(sgs_Context* C, sgs_Variable string, sgs_Int offset)
{
    // The iterator's state lives in the object's own data block, and the new object is left pushed
    // on the stack.
    auto* it = static_cast<Utf8Iterator*>(
        sgs_CreateObjectIPA(C, nullptr, sizeof(Utf8Iterator), &utf8IteratorInterface));
    it->string = string;
    // Acquired because the variable is kept in the object after this call returns.
    sgs_Acquire(C, &it->string);
    it->offset = startOffset(it->string, offset);
    it->started = false;
    return it;
}

// string_utf8_iterator(s[, offset])
int stringUtf8Iterator(sgs_Context* C)
{
    // The "s" format requires a string; stack item 0 is that string.
    SGSFN("string_utf8_iterator");
    char* str = nullptr;
    sgs_Int offset = 0;
    if (!sgs_LoadArgs(C, "s|i", &str, &offset))
        return 0;
    newUtf8Iterator(C, sgs_StackItem(C, 0), offset);
    return 1;
}

// ---- string_format ----

// string_format([prealloc,] fmt, v...)
int stringFormat(sgs_Context* C)
{
    // Parses the format text for "{{" and items of the form {N[:spec]}. Each item N is replaced by
    // argument N after the format text.
    SGSFN("string_format");
    // An optional leading size hint is skipped, so fmtArg is the stack index of the format string.
    const sgs_StkIdx fmtArg = skipSizeHint(C);
    char* fmt = nullptr;
    sgs_SizeVal fmtSize = 0;
    if (!sgs_LoadArgsExt(C, fmtArg, "m", &fmt, &fmtSize))
        return 0;
    const Bytes text(fmt, size_t(fmtSize));
    std::string out;
    int itemNumber = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        // '{' followed by something other than '{' or a digit, and any lone '}', is copied
        // literally.
        if (c != '{' || pos + 1 >= text.size()
            || (text[pos + 1] != '{' && !(text[pos + 1] >= '0' && text[pos + 1] <= '9'))) {
            out += c;
            ++pos;
            continue;
        }
        if (text[pos + 1] == '{') {
            out += '{';
            pos += 2;
            continue;
        }
        ++itemNumber;
        pos += 1;
        int argNumber = 0;
        // Digit reading stops once the number reaches 100000. Example: "{123456}" reads 123456,
        // but "{1234567}" leaves the '7' unread and fails below as an unexpected symbol.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && argNumber < 100000)
            argNumber = argNumber * 10 + (text[pos++] - '0');
        FormatItem item;
        // Items without a spec use type 'c'.
        item.type = 'c';
        if (pos < text.size() && text[pos] == ':') {
            // parseFormatItem returns how many characters it consumed; 0 means the spec is
            // malformed, which aborts the whole call.
            const size_t used = parseFormatItem(text.substr(pos + 1), item);
            if (used == 0) {
                sgs_Msg(C, SGS_WARNING, "parsing error in item %d - failed to parse format part", itemNumber);
                return 0;
            }
            pos += 1 + used;
        }
        if (pos >= text.size() || text[pos] != '}') {
            sgs_Msg(C, SGS_WARNING, "parsing error in item %d - unexpected symbol (%c)", itemNumber,
                pos < text.size() ? text[pos] : ' ');
            return 0;
        }
        ++pos;
        // item 0 is the format string itself
        if (!formatArgument(C, fmtArg + argNumber, item, out)) {
            out += "#error#";
            sgs_Msg(C, SGS_WARNING, "could not read item %d (arg. %d)", itemNumber, argNumber);
        }
    }
    pushString(C, out);
    return 1;
}

// The script-visible functions registered by sgs_LoadLib_String.
const sgs_RegFuncConst stringFunctions[] = {
    {"string_cut", stringCut},
    {"string_part", stringPart},
    {"string_reverse", stringReverse},
    {"string_pad", stringPad},
    {"string_repeat", stringRepeat},
    {"string_count", stringCount},
    {"string_find", stringFind},
    {"string_find_rev", stringFindRev},
    {"string_replace", stringReplace},
    {"string_translate", stringTranslate},
    {"string_trim", stringTrim},
    {"string_toupper", stringToUpper},
    {"string_tolower", stringToLower},
    {"string_compare", stringCompare},
    {"string_implode", stringImplode},
    {"string_explode", stringExplode},
    {"string_frombytes", stringFromBytes},
    {"string_utf8_decode", stringUtf8Decode},
    {"string_utf8_encode", stringUtf8Encode},
    {"string_utf8_offset", stringUtf8Offset},
    {"string_utf8_length", stringUtf8Length},
    {"string_utf8_iterator", stringUtf8Iterator},
    {"string_format", stringFormat},
};

// Exported flag names. Scripts combine them with | for the functions' flags arguments.
const sgs_RegIntConst stringConstants[] = {
    {"STRING_NO_REV_INDEX", noRevIndex},
    {"STRING_STRICT_RANGES", strictRanges},
    {"STRING_PAD_LEFT", padLeft},
    {"STRING_PAD_RIGHT", padRight},
    {"STRING_TRIM_LEFT", trimLeft},
    {"STRING_TRIM_RIGHT", trimRight},
};

} // namespace

// Registers the functions and constants into the context and reports success unconditionally.
extern "C" SGSRESULT sgs_LoadLib_String(sgs_Context* C)
{
    sgs_RegFuncConsts(C, stringFunctions, int(std::size(stringFunctions)));
    sgs_RegIntConsts(C, stringConstants, int(std::size(stringConstants)));
    return SGS_SUCCESS;
}
