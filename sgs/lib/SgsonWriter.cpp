// Mode 3: SGSON text. Every written value leaves one text; containers and constructor calls join
// the texts of their parts.
#include "sgs/lib/SgsonWriter.h"

#include <cinttypes>
#include <cstdio>

namespace Brivell::sgs {

namespace {

// Longer keys are quoted even when they look like identifiers.
constexpr size_t maxBareKey = 32;

bool isBasic(sgs_Variable v)
{
    return v.type == SGS_VT_NULL || v.type == SGS_VT_BOOL || v.type == SGS_VT_INT || v.type == SGS_VT_REAL;
}

// An ASCII letter or underscore first, then letters, digits or underscores, e.g. "a1" is bare and
// "1a" is quoted.
bool isBareKey(std::string_view key)
{
    if (key.empty() || key.size() > maxBareKey)
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && (i == 0 || c < '0' || c > '9'))
            return false;
    }
    return true;
}

// Always double quotes, so single quotes pass unescaped; bytes below 0x20 and from 0x7f upward
// become \xHH, e.g. byte 0xE9 gives \xE9, an escape the reader accepts.
std::string quoted(std::string_view text)
{
    std::string s = "\"";
    for (const char ch : text) {
        const auto c = uint8_t(ch);
        switch (c) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\r': s += "\\r"; break;
        case '\t': s += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                s += buf;
            } else {
                s += ch;
            }
        }
    }
    return s + '"';
}

// Child text one level deeper: every line break gains one indentation unit.
std::string indented(const std::string& text, const std::string& unit)
{
    std::string s;
    for (const char c : text) {
        s += c;
        if (c == '\n')
            s += unit;
    }
    return s;
}

} // namespace

// Drops the texts written since `count` and leaves one empty placeholder for the failed value.
void SgsonWriter::failItemsFrom(size_t count)
{
    texts.resize(count);
    texts.emplace_back();
}

void SgsonWriter::writeValue(sgs_Variable value)
{
    std::string name;
    // Any value registered as a symbol is written by name, before its type is looked at.
    if (symbolName(value, name)) {
        texts.push_back("sym_get(" + quoted(name) + ")");
        return;
    }
    char buf[32];
    switch (value.type) {
    case SGS_VT_NULL: texts.emplace_back("null"); return;
    case SGS_VT_BOOL: texts.emplace_back(value.data.B ? "true" : "false"); return;
    case SGS_VT_INT:
        std::snprintf(buf, sizeof buf, "%" PRId64, value.data.I);
        texts.emplace_back(buf);
        return;
    case SGS_VT_REAL: texts.push_back(realText(value.data.R)); return;
    case SGS_VT_STRING: texts.push_back(quoted(stringOf(value))); return;
    case SGS_VT_OBJECT: writeObject(value, value.data.O); return;
    case SGS_VT_PTR:
        sgs_Msg(C, SGS_WARNING, "serialization mode 3 (SGSON text) does not support pointer serialization");
        break;
    case SGS_VT_THREAD:
        sgs_Msg(C, SGS_WARNING, "serialization mode 3 (SGSON text) does not support thread serialization");
        break;
    default:
        sgs_Msg(C, SGS_WARNING, "serialization mode 3 (SGSON text) does not support function serialization");
        break;
    }
    // Unsupported types still leave one (empty) text, so callers can always pop one.
    fail();
    texts.emplace_back();
}

void SgsonWriter::writeObject(sgs_Variable value, sgs_VarObj* obj)
{
    // A failed enter already pushed the placeholder and skips --depth; every other path undoes the
    // level.
    if (!enter())
        return;
    if (sgs_IsArray(value) || sgs_IsDict(value) || sgs_IsMap(value)) {
        writeContainer(value);
    } else if (isEvent(obj)) {
        // An event is written as its queried state wrapped in a one-argument record,
        // `event(true)`.
        writeValue(sgs_MakeBool(sgs_EventState(C, value, SGS_QUERY)));
        serializeObject(1, "event");
    } else {
        runCallback(obj, SGS_WARNING, "cannot serialize object of type '%s'");
    }
    --depth;
}

// [a, b], {k=v} or map{[k]=v}; with a tab unit every entry gets its own indented line, except
// that runs of plain numbers, bools and nulls share a line (up to 16 per line).
void SgsonWriter::writeContainer(sgs_Variable value)
{
    const bool isArray = sgs_IsArray(value);
    const std::string unit = tab ? tab : "";
    const std::string lineBreak = tab ? "\n" + unit : "";
    std::string body;
    bool previousBasic = false;
    size_t count = 0;
    sgs_Variable it;
    const bool iterable = sgs_CreateIterator(C, &it, value);
    // Each key and item is written with writeValue and popped at once, so the text stack ends
    // where it started; the loop stops at the first failure.
    while (iterable && !failed && sgs_IterAdvance(C, it) > 0) {
        sgs_Variable key, item;
        sgs_IterGetData(C, it, &key, &item);
        std::string entry;
        if (!isArray) {
            if (key.type == SGS_VT_STRING) {
                const std::string_view k = stringOf(key);
                entry = isBareKey(k) ? std::string(k) : quoted(k);
            } else {
                writeValue(key);
                entry = std::string("[").append(popText()).append("]");
            }
            entry += tab ? " = " : "=";
        }
        writeValue(item);
        entry += popText();
        if (count > 0)
            body += isArray && count % 16 != 0 && previousBasic && isBasic(item) ? ", " : "," + lineBreak;
        // Indenting the entry pushes nested lines of a child one unit deeper.
        body += tab ? indented(entry, unit) : entry;
        previousBasic = isBasic(item);
        ++count;
        sgs_Release(C, &key);
        sgs_Release(C, &item);
    }
    if (iterable)
        sgs_Release(C, &it);
    else
        fail();
    const char* open = isArray ? "[" : sgs_IsMap(value) ? "map{" : "{";
    const char* close = isArray ? "]" : "}";
    // An empty container is written as "[]", "{}" or "map{}" with no line breaks.
    texts.push_back(count ? open + lineBreak + body + (tab ? "\n" : "") + close : std::string(open) + close);
}

std::string SgsonWriter::popText()
{
    std::string text = std::move(texts.back());
    texts.pop_back();
    return text;
}

void SgsonWriter::serializeObject(int argc, const char* name)
{
    size_t first = 0;
    // A refused call leaves the texts untouched and marks the write failed.
    if (!objectCall(argc, name, first))
        return;
    std::string text = std::string(name) + "(";
    // Joins the last argc texts into one, e.g. texts a, b, c with argc 2 leave a and name(b, c).
    for (size_t i = first; i < texts.size(); ++i)
        text += (i > first ? ", " : "") + texts[i];
    texts.resize(first);
    texts.push_back(text + ")");
}

void SgsonWriter::serializeObjIndex(sgs_Variable, sgs_Variable, bool)
{
    // Mode 3 has no index records, so every call fails the write.
    sgs_Msg(C, SGS_APIERR, "sgs_SerializeObjIndex: mode 3 is not supported");
    fail();
}

} // namespace Brivell::sgs
