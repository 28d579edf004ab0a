// fmtstream: a byte buffer refilled on demand. A read function source is called with the number
// of bytes wanted and returns a string, or null at the end of its data.
#include "sgs/lib/FmtStream.h"

#include "sgs/lib/CharClass.h"
#include "sgs/lib/LibSupport.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

namespace Brivell::sgs {

namespace {

// Chunk size requested from a read function when fmt_parser or fmt_string_parser gets no bufsize.
constexpr sgs_Int defaultBufferSize = 1024;
// Default cap on the characters read by read_real and the integer readers.
constexpr sgs_Int defaultNumberLength = 128;
// Marks a readcc or skipcc call that has no usable limit.
constexpr size_t unlimited = std::numeric_limits<size_t>::max();

// Lives inside script object memory created by createStream, so it is built with placement new and
// torn down by streamDestruct. A string stream starts with ended set and all its text already in
// buffer, so it never calls a read function.
struct Stream {
    sgs_Variable source; // read function, or the whole string
    bool fromString;
    size_t bufferSize;
    std::string buffer;
    size_t position; // read position inside buffer
    // Grows only through take. For fmt_string_parser it counts from the given offset, not from the
    // start of the string.
    size_t streamOffset; // bytes consumed since the start
    bool ended;

    size_t available() const { return buffer.size() - position; }
};

// Makes at least `n` bytes available unless the source ends first; false after a read error.
bool fill(sgs_Context* C, Stream& s, size_t n)
{
    // Consumed data is discarded only when nothing unread remains; otherwise the buffer keeps
    // growing with each refill.
    if (s.position > 0 && s.position == s.buffer.size()) {
        s.buffer.clear();
        s.position = 0;
    }
    while (s.available() < n && !s.ended) {
        // Asks for at least bufferSize bytes, so single-byte reads do not call the source each
        // time. For example, bufferSize 1024, n 5000 and nothing buffered asks for 5000.
        const size_t want = std::max(s.bufferSize, n - s.available());
        sgs_PushVariable(C, s.source);
        sgs_PushInt(C, sgs_Int(want));
        sgs_Call(C, 1, 1);
        const sgs_Variable got = sgs_StackItem(C, -1);
        // A null or empty string marks the end for good; any other non-string result is a read
        // error. Returning true therefore does not guarantee n bytes, so callers check
        // available().
        if (got.type == SGS_VT_NULL
            || (got.type == SGS_VT_STRING && sgs_GetStringSizeP(const_cast<sgs_Variable*>(&got)) == 0)) {
            s.ended = true;
        } else if (got.type == SGS_VT_STRING) {
            s.buffer += stringView(got);
        } else {
            sgs_Pop(C, 1);
            sgs_Msg(C, SGS_WARNING, "unexpected read error");
            return false;
        }
        sgs_Pop(C, 1);
    }
    return true;
}

// Consumes up to n bytes, fewer at the end of the data, and advances streamOffset by the same
// amount.
std::string take(Stream& s, size_t n)
{
    n = std::min(n, s.available());
    std::string out = s.buffer.substr(s.position, n);
    s.position += n;
    s.streamOffset += n;
    return out;
}

// Only the members that need cleanup are destroyed here; the object memory itself belongs to the
// object system. Releasing source balances the sgs_Acquire in createStream.
int streamDestruct(sgs_Context* C, sgs_VarObj* obj)
{
    auto* s = static_cast<Stream*>(obj->data);
    sgs_Release(C, &s->source);
    s->buffer.~basic_string();
    return SGS_SUCCESS;
}

// Keeps the read function or source string alive while the stream is reachable.
int streamGcMark(sgs_Context* C, sgs_VarObj* obj)
{
    sgs_GCMark(C, &static_cast<Stream*>(obj->data)->source);
    return SGS_SUCCESS;
}

int streamGetIndex(sgs_Context* C, sgs_VarObj* obj);

sgs_ObjInterface streamInterface = {
    "fmtstream",
    streamDestruct,
    streamGcMark,
    streamGetIndex,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Fetches the Stream behind `this`, using name in error messages; returns false when called on
// another type.
bool method(sgs_Context* C, Stream*& s, const char* name)
{
    void* data = nullptr;
    if (!sgs_ParseMethod(C, &streamInterface, &data, name))
        return false;
    s = static_cast<Stream*>(data);
    return true;
}

// stream.read(n)
int streamRead(sgs_Context* C)
{
    Stream* s = nullptr;
    sgs_Int n = 0;
    // A negative n reads nothing and returns an empty string; near the end of the data fewer than
    // n bytes come back.
    if (!method(C, s, "fmtstream.read") || !sgs_LoadArgs(C, "i", &n)
        || !fill(C, *s, size_t(std::max<sgs_Int>(n, 0))))
        return 0;
    pushString(C, take(*s, size_t(std::max<sgs_Int>(n, 0))));
    return 1;
}

// stream.getchar([peek[, as_int]])
int streamGetChar(sgs_Context* C)
{
    Stream* s = nullptr;
    sgs_Bool peek = 0, asInt = 0;
    // At the end of the data it returns no value. With peek the byte stays unread, and as_int
    // returns it as 0..255.
    if (!method(C, s, "fmtstream.getchar") || !sgs_LoadArgs(C, "|bb", &peek, &asInt) || !fill(C, *s, 1)
        || s->available() == 0)
        return 0;
    const char c = s->buffer[s->position];
    if (!peek)
        take(*s, 1);
    if (asInt)
        sgs_PushInt(C, uint8_t(c));
    else
        pushString(C, std::string_view(&c, 1));
    return 1;
}

// Reads bytes of a class, at most `max`; false after a read error.
bool readClass(sgs_Context* C, Stream& s, const CharClass& cls, size_t max, std::string& out)
{
    // Stops at max, at the end of the data, or at the first byte outside the class, which is left
    // unread for the next call.
    while (out.size() < max) {
        if (!fill(C, s, 1))
            return false;
        if (s.available() == 0 || !cls.matches(uint8_t(s.buffer[s.position])))
            return true;
        out += take(s, 1);
    }
    return true;
}

bool classArgs(sgs_Context* C, CharClass& cls, size_t& max)
{
    char* text = nullptr;
    sgs_SizeVal size = 0;
    sgs_Int limit = -1;
    if (!sgs_LoadArgs(C, "m|i", &text, &size, &limit))
        return false;
    if (!loadCharClass(C, {text, size_t(size)}, cls))
        return false;
    // An omitted or negative max means no limit.
    max = limit < 0 ? unlimited : size_t(limit);
    return true;
}

// The bytes readcc and skipcc take: (class[, max]) read from the stream `this`.
bool readClassCall(sgs_Context* C, const char* name, std::string& out)
{
    Stream* s = nullptr;
    CharClass cls;
    size_t max = 0;
    // Each step runs only if the previous one succeeded, so a wrong `this` or a bad class reads
    // nothing.
    return method(C, s, name) && classArgs(C, cls, max) && readClass(C, *s, cls, max, out);
}

// stream.readcc(class[, max])
int streamReadCC(sgs_Context* C)
{
    std::string out;
    if (!readClassCall(C, "fmtstream.readcc", out))
        return 0;
    pushString(C, out);
    return 1;
}

// stream.skipcc(class[, max])
int streamSkipCC(sgs_Context* C)
{
    std::string out;
    if (!readClassCall(C, "fmtstream.skipcc", out))
        return 0;
    // skipcc consumes the same bytes as readcc but returns only their count.
    sgs_PushInt(C, sgs_Int(out.size()));
    return 1;
}

// Reads the longest run of the class and puts `prefix` in front; with conversion the text goes
// through the number reader as `toint` / `toreal` would read it (not a number: 0).
int readNumber(sgs_Context* C, const char* name, const char* classText, const char* prefix, bool asReal)
{
    Stream* s = nullptr;
    sgs_Bool convert = 1;
    sgs_Int max = defaultNumberLength;
    if (!method(C, s, name) || !sgs_LoadArgs(C, "|bi", &convert, &max))
        return 0;
    // The class strings are fixed literals passed by the callers, so the parse result is not
    // checked.
    CharClass cls;
    (void)parseCharClass(classText, cls);
    std::string text;
    if (!readClass(C, *s, cls, size_t(std::max<sgs_Int>(max, 0)), text))
        return 0;
    // The prefix lets the number parser read binary, octal and hex digits. For example,
    // read_hex_int on "ff;" yields the string "0xff" and leaves ";" unread. With convert off, this
    // string is the result.
    pushString(C, prefix + text);
    if (!convert)
        return 1;
    sgs_Int i = 0;
    sgs_Real r = 0;
    // The converted value is pushed above the string and, as the single returned value, takes its
    // place; text that does not parse yields 0.
    if (asReal ? !sgs_ParseReal(C, -1, &r) : !sgs_ParseInt(C, -1, &i))
        i = 0, r = 0;
    if (asReal)
        sgs_PushReal(C, r);
    else
        sgs_PushInt(C, i);
    return 1;
}

// stream.read_real([conv[, max]]) and the integer readers
int streamReadReal(sgs_Context* C) { return readNumber(C, "fmtstream.read_real", "-+0-9.eE", "", true); }
// The class also covers hex digits and the x, o and b markers, so prefixed forms such as "0x1F"
// are read as one token.
int streamReadInt(sgs_Context* C) { return readNumber(C, "fmtstream.read_int", "-+0-9A-Fa-fxob", "", false); }
int streamReadBinaryInt(sgs_Context* C)
{
    return readNumber(C, "fmtstream.read_binary_int", "0-1", "0b", false);
}
int streamReadOctalInt(sgs_Context* C)
{
    return readNumber(C, "fmtstream.read_octal_int", "0-7", "0o", false);
}
int streamReadDecimalInt(sgs_Context* C)
{
    return readNumber(C, "fmtstream.read_decimal_int", "-+0-9", "", false);
}
int streamReadHexInt(sgs_Context* C)
{
    return readNumber(C, "fmtstream.read_hex_int", "0-9a-fA-F", "0x", false);
}

// stream.check(text[, caseless[, partial]])
int streamCheck(sgs_Context* C)
{
    Stream* s = nullptr;
    char* text = nullptr;
    sgs_SizeVal size = 0;
    sgs_Bool caseless = 0, partial = 0;
    if (!method(C, s, "fmtstream.check") || !sgs_LoadArgs(C, "m|bb", &text, &size, &caseless, &partial)
        || !fill(C, *s, size_t(size)))
        return 0;
    // Case folding covers ASCII A..Z only.
    const auto fold
        = [caseless](char c) { return caseless && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    size_t matched = 0;
    while (matched < size_t(size) && matched < s->available()
        && fold(s->buffer[s->position + matched]) == fold(text[matched]))
        ++matched;
    // For example, with buffer "Hello", text "help" and caseless set, matched is 3. partial
    // consumes "Hel" and returns 3; without partial the call returns false and consumes nothing.
    if (partial) {
        take(*s, matched);
        sgs_PushInt(C, sgs_Int(matched));
        return 1;
    }
    const bool whole = matched == size_t(size);
    if (whole)
        take(*s, matched);
    sgs_PushBool(C, whole);
    return 1;
}

const sgs_RegFuncConst streamMethods[] = {
    {"read", streamRead},
    {"getchar", streamGetChar},
    {"readcc", streamReadCC},
    {"skipcc", streamSkipCC},
    {"read_real", streamReadReal},
    {"read_int", streamReadInt},
    {"read_binary_int", streamReadBinaryInt},
    {"read_octal_int", streamReadOctalInt},
    {"read_decimal_int", streamReadDecimalInt},
    {"read_hex_int", streamReadHexInt},
    {"check", streamCheck},
};

// The two properties are computed on access; any other string key is looked up in the method
// table, which returns the C function.
int streamGetIndex(sgs_Context* C, sgs_VarObj* obj)
{
    auto* s = static_cast<Stream*>(obj->data);
    const sgs_Variable key = sgs_StackItem(C, 0);
    if (key.type != SGS_VT_STRING)
        return SGS_ENOTFND;
    const std::string_view name = stringView(key);
    if (name == "at_end") {
        // at_end may call the read function to learn whether data remains; a read error surfaces
        // as SGS_EINPROC.
        if (!fill(C, *s, 1))
            return SGS_EINPROC;
        sgs_PushBool(C, s->available() == 0);
        return SGS_SUCCESS;
    }
    if (name == "stream_offset") {
        sgs_PushInt(C, sgs_Int(s->streamOffset));
        return SGS_SUCCESS;
    }
    for (const sgs_RegFuncConst& m : streamMethods)
        if (name == m.name) {
            sgs_PushCFunc(C, m.value);
            return SGS_SUCCESS;
        }
    return SGS_ENOTFND;
}

Stream* createStream(sgs_Context* C, sgs_Variable source, bool fromString, sgs_Int bufferSize)
{
    void* memory = sgs_CreateObjectIPA(C, nullptr, sizeof(Stream), &streamInterface);
    // A bufferSize below 1 is raised to 1. ended is initialized from fromString, so a string
    // stream never calls its source.
    auto* s = new (memory)
        Stream {source, fromString, size_t(std::max<sgs_Int>(bufferSize, 1)), {}, 0, 0, fromString};
    // The stream keeps source after this call returns, hence the extra reference, which
    // streamDestruct releases.
    sgs_Acquire(C, &s->source);
    return s;
}

} // namespace

int fmtParser(sgs_Context* C)
{
    SGSFN("fmt_parser");
    sgs_Int bufferSize = defaultBufferSize;
    // The read function is argument 0 and is stored as the stream source.
    if (!sgs_LoadArgs(C, "?p|i", &bufferSize))
        return 0;
    createStream(C, sgs_StackItem(C, 0), false, bufferSize);
    return 1;
}

int fmtStringParser(sgs_Context* C)
{
    SGSFN("fmt_string_parser");
    char* text = nullptr;
    sgs_SizeVal size = 0;
    sgs_Int offset = 0, bufferSize = defaultBufferSize;
    if (!sgs_LoadArgs(C, "m|ii", &text, &size, &offset, &bufferSize))
        return 0;
    Stream* s = createStream(C, sgs_StackItem(C, 0), true, bufferSize);
    // offset is clamped into 0..size. For example, offset 15 on a 10-byte string gives an empty
    // stream, and -3 reads from the start.
    offset = std::clamp<sgs_Int>(offset, 0, size);
    s->buffer.assign(text + offset, size_t(size - offset));
    return 1;
}

} // namespace Brivell::sgs
