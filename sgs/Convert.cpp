// Value conversions: truth, numbers, strings, type names and dumps.
#include "sgs/Convert.h"

#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Index.h"
#include "sgs/Operators.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace Brivell::sgs {

namespace {

// Calls a metamethod of `o` with no arguments; owned result in `out`.
bool callMeta0(sgs_Context* C, sgs_VarObj* o, sgs_iStr* name, Value& out)
{
    // Converts script values to booleans, integers, reals and strings, gives type names, and
    // renders readable dumps. Objects are tried in a fixed order: a metamethod named by the
    // engine's sToBool, sToString or sTypeOf string first, then the interface convert callback,
    // then a fallback from the interface name. Both helpers return an owned value that the caller
    // must release, and convertCallback leaves the stack at the size it found. dumpValue recurses
    // through arrays, dicts, maps and closures under a clamped depth.
    return callMetaMethod(C, name, makeObj(o), nullptr, 0, out);
}

// Runs the interface `convert` callback; owned result in `out`.
bool convertCallback(sgs_Context* C, sgs_VarObj* o, int type, Value& out)
{
    // Destroyed objects never get callbacks.
    if (!o->iface || !o->iface->convert || o->destroyed)
        return false;
    int before = sgs_StackSize(C);
    int saved = C->inApi;
    C->inApi = 0;
    int r = o->iface->convert(C, o, type);
    C->inApi = saved;
    // The result counts only if the callback succeeded and pushed something; the stack is restored
    // either way.
    bool ok = r >= 0 && sgs_StackSize(C) > before;
    if (ok)
        sgs_GetStackItem(C, -1, &out);
    sgs_SetStackSize(C, before);
    return ok;
}

} // namespace

Value newString(sgs_Context* C, std::string_view s)
{
    // Strings are interned in the engine's string table.
    return makeStr(engineOf(C).strings.intern(s.data(), s.size()));
}

bool toBool(sgs_Context* C, const Value& v)
{
    switch (v.type) {
    case SGS_VT_NULL: return false;
    case SGS_VT_BOOL: return v.data.B != 0;
    case SGS_VT_INT: return v.data.I != 0;
    case SGS_VT_REAL: return v.data.R != 0;
    // An empty string is false. A real is false for 0.0 and -0.0, while NaN compares unequal to 0
    // and so is true.
    case SGS_VT_STRING: return v.data.S->size != 0;
    case SGS_VT_PTR: return v.data.P != nullptr;
    case SGS_VT_OBJECT: {
        sgs_VarObj* o = v.data.O;
        // containers answer directly unless a meta-object may supply __tobool (class instances)
        if (!o->mm_enable) {
            if (o->iface == &ArrayIface)
                return !arrayOf(o).empty();
            if (o->iface == &DictIface || o->iface == &MapIface)
                return tableOf(o).size() != 0;
        }
        Value r;
        // __tobool must return a bool; any other result falls through to the convert callback.
        if (callMeta0(C, o, engineOf(C).sToBool, r)) {
            bool ok = r.type == SGS_VT_BOOL;
            bool b = ok && r.data.B;
            release(C, r);
            if (ok)
                return b;
        }
        if (convertCallback(C, o, SGS_VT_BOOL, r)) {
            bool ok = r.type == SGS_VT_BOOL;
            bool b = ok && r.data.B;
            release(C, r);
            if (ok)
                return b;
        }
        // An object that answers nothing is true.
        return true;
    }
    default: return true;
    }
}

int64_t realToInt(double r)
{
    // NaN and values outside the int64 range give INT64_MIN: 1e19 gives INT64_MIN, while -2^63
    // itself is in range. Other values truncate toward zero, so -2.7 gives -2.
    if (std::isnan(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(r);
}

int64_t toInt(const Value& v)
{
    switch (v.type) {
    case SGS_VT_BOOL: return v.data.B ? 1 : 0;
    case SGS_VT_INT: return v.data.I;
    case SGS_VT_REAL: return realToInt(v.data.R);
    case SGS_VT_STRING: {
        int isreal;
        sgs_Int i = 0;
        sgs_Real r = 0;
        // Unparsable strings give 0; "2.9" takes the real path and gives 2.
        if (!sgs_ReadNumber(v.data.S->bytes(), v.data.S->size, &isreal, &i, &r))
            return 0;
        return isreal ? realToInt(r) : i;
    }
    // Pointers and threads convert to their address.
    case SGS_VT_PTR: return int64_t(intptr_t(v.data.P));
    case SGS_VT_THREAD: return int64_t(intptr_t(v.data.T));
    default: return 0;
    }
}

double toReal(const Value& v)
{
    switch (v.type) {
    case SGS_VT_BOOL: return v.data.B ? 1.0 : 0.0;
    case SGS_VT_INT: return double(v.data.I);
    case SGS_VT_REAL: return v.data.R;
    case SGS_VT_STRING: {
        int isreal;
        sgs_Int i = 0;
        sgs_Real r = 0;
        if (!sgs_ReadNumber(v.data.S->bytes(), v.data.S->size, &isreal, &i, &r))
            return 0;
        return isreal ? r : double(i);
    }
    case SGS_VT_PTR: return double(intptr_t(v.data.P));
    case SGS_VT_THREAD: return double(intptr_t(v.data.T));
    default: return 0;
    }
}

bool parseIntValue(const Value& v, int64_t& out)
{
    // Null, functions, pointers and threads are rejected, and strings only when they are numeric;
    // any object is accepted as 0; bool, int and real go through toInt.
    switch (v.type) {
    case SGS_VT_NULL:
    case SGS_VT_FUNC:
    case SGS_VT_CFUNC:
    case SGS_VT_PTR:
    case SGS_VT_THREAD:
    case SGS_VT_DFUNC: return false;
    case SGS_VT_STRING:
        if (!sgs_IsNumericString(v.data.S->bytes(), sgs_SizeVal(v.data.S->size)))
            return false;
        out = toInt(v);
        return true;
    case SGS_VT_OBJECT: out = 0; return true;
    default: out = toInt(v); return true;
    }
}

bool parseRealValue(const Value& v, double& out)
{
    int64_t dummy;
    if (!parseIntValue(v, dummy))
        return false;
    // Objects give 0.0, matching the 0 from parseIntValue.
    out = v.type == SGS_VT_OBJECT ? 0.0 : toReal(v);
    return true;
}

std::string realToString(double r)
{
    char buf[64];
    // %g keeps six significant digits: 0.1 gives "0.1", 1234567.0 gives "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%g", r);
    return buf;
}

Value toStringValue(sgs_Context* C, const Value& v)
{
    char buf[64];
    switch (v.type) {
    case SGS_VT_NULL: return newString(C, "null");
    case SGS_VT_BOOL: return newString(C, v.data.B ? "true" : "false");
    case SGS_VT_INT: std::snprintf(buf, sizeof buf, "%" PRId64, v.data.I); return newString(C, buf);
    case SGS_VT_REAL: return newString(C, realToString(v.data.R));
    // The string is returned as itself with an added reference, so the caller owns one as in every
    // other case.
    case SGS_VT_STRING: acquire(v); return v;
    case SGS_VT_FUNC: return newString(C, "function");
    case SGS_VT_CFUNC: return newString(C, "C function");
    case SGS_VT_DFUNC: return newString(C, "C function w/ data");
    case SGS_VT_PTR: std::snprintf(buf, sizeof buf, "ptr(%p)", v.data.P); return newString(C, buf);
    case SGS_VT_THREAD:
        std::snprintf(buf, sizeof buf, "thread(%p)", static_cast<void*>(v.data.T));
        return newString(C, buf);
    case SGS_VT_OBJECT: {
        sgs_VarObj* o = v.data.O;
        Value r;
        if (callMeta0(C, o, engineOf(C).sToString, r)) {
            if (r.type == SGS_VT_STRING)
                return r;
            release(C, r);
        }
        if (convertCallback(C, o, SGS_VT_STRING, r)) {
            if (r.type == SGS_VT_STRING)
                return r;
            release(C, r);
        }
        return newString(C, o->iface && o->iface->name ? o->iface->name : "object");
    }
    default: return newString(C, "");
    }
}

std::string toStdString(sgs_Context* C, const Value& v)
{
    if (v.type == SGS_VT_STRING)
        return std::string(strView(v));
    Value s = toStringValue(C, v);
    std::string r(strView(s));
    release(C, s);
    return r;
}

const char* typeNameOf(const Value& v)
{
    static const char* const names[] = {"null", "bool", "int", "real", "string", "function", "C function",
        "object", "ptr", "thread", "C function w/ data"};
    // typeNameOf and typeOfValue use different spellings, for example "function" here and "func"
    // there. Types past DFUNC read as "null".
    return v.type <= SGS_VT_DFUNC ? names[v.type] : "null";
}

const char* gotName(const Value& v)
{
    if (v.type == SGS_VT_OBJECT)
        return v.data.O->iface && v.data.O->iface->name ? v.data.O->iface->name : "object";
    return typeNameOf(v);
}

Value typeOfValue(sgs_Context* C, const Value& v)
{
    static const char* const names[]
        = {"null", "bool", "int", "real", "string", "func", "cfunc", "object", "pointer", "thread", "dfunc"};
    if (v.type == SGS_VT_OBJECT) {
        sgs_VarObj* o = v.data.O;
        Value r;
        if (callMeta0(C, o, engineOf(C).sTypeOf, r)) {
            if (r.type == SGS_VT_STRING)
                return r;
            release(C, r);
        }
        return newString(C, o->iface && o->iface->name ? o->iface->name : "object");
    }
    return newString(C, v.type <= SGS_VT_DFUNC ? names[v.type] : "null");
}

namespace {

// Appends the dump form of a string's bytes to `out`, cut with "..." once `out` (its head
// included) has reached `limit` bytes.
void appendDumpText(std::string& out, std::string_view s, size_t limit)
{
    for (unsigned char ch : s) {
        // The limit is checked before each byte, so the text can pass it by up to three bytes of
        // an escape before "..." is added.
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        // Printable ASCII and space are kept; other bytes become \xHH, so a newline becomes \x0A.
        if ((ch >= 0x21 && ch <= 0x7e) || ch == ' ') {
            out += char(ch);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        }
    }
}

std::string indent(const std::string& s)
{
    std::string out;
    for (char ch : s) {
        out += ch;
        // Two spaces follow each newline, shifting nested dump lines one level right.
        if (ch == '\n')
            out += "  ";
    }
    return out;
}

} // namespace

std::string dumpValue(sgs_Context* C, const Value& v, int depth)
{
    // a dump recurses once per level: bound it so that deep or cyclic data cannot exhaust the stack
    constexpr int MaxDumpDepth = 256;
    depth = std::min(depth, MaxDumpDepth);
    char buf[128];
    // Depth 0 prints only "...", and so does any negative depth.
    if (depth <= 0)
        return "...";
    switch (v.type) {
    case SGS_VT_NULL: return "null";
    case SGS_VT_BOOL: return v.data.B ? "bool (true)" : "bool (false)";
    case SGS_VT_INT: std::snprintf(buf, sizeof buf, "int (%" PRId64 ")", v.data.I); return buf;
    case SGS_VT_REAL: return "real (" + realToString(v.data.R) + ")";
    case SGS_VT_STRING: {
        std::string out = "string [" + std::to_string(v.data.S->size) + "] \"";
        appendDumpText(out, strView(v), 512);
        return out + "\"";
    }
    case SGS_VT_FUNC: {
        const sgs_iFunc* f = v.data.F;
        std::string name
            = f->name.empty() || f->name == "<anonymous function>" ? "<anonymous>" : "'" + f->name + "'";
        std::string r = "SGS function " + name;
        if (!f->file.empty())
            r += " defined at " + f->file + ":" + std::to_string(f->line);
        return r;
    }
    case SGS_VT_CFUNC:
        std::snprintf(buf, sizeof buf, "C function (%p)", reinterpret_cast<void*>(v.data.C));
        return buf;
    case SGS_VT_PTR: std::snprintf(buf, sizeof buf, "pointer (%p)", v.data.P); return buf;
    case SGS_VT_THREAD:
        std::snprintf(buf, sizeof buf, "thread (%p)", static_cast<void*>(v.data.T));
        return buf;
    case SGS_VT_OBJECT: break;
    default: return "null";
    }
    sgs_VarObj* o = v.data.O;
    if (o->iface == &ArrayIface) {
        ValueArray& a = arrayOf(o);
        std::string body;
        // Elements are dumped only while a level remains. At depth 1 an array of three shows its
        // count and a single "...", as array (3), [, ..., ] on separate lines.
        if (depth - 1 > 0) {
            for (const Value& x : a)
                body.append("\n").append(dumpValue(C, x, depth - 1));
        } else {
            body = "\n...";
        }
        return "array (" + std::to_string(a.size()) + ")\n[" + indent(body) + "\n]";
    }
    if (o->iface == &DictIface || o->iface == &MapIface) {
        HashTable& t = tableOf(o);
        std::string body;
        if (depth - 1 > 0) {
            for (int32_t i = 0; i < t.size(); ++i) {
                const HashEntry& e = t.entry(i);
                std::string key;
                // String keys are printed bare, with no quotes and no length limit; other keys are
                // dumped like values.
                if (e.key.type == SGS_VT_STRING)
                    appendDumpText(key, strView(e.key), SIZE_MAX);
                else
                    key = dumpValue(C, e.key, depth - 1);
                body += "\n" + key + " = " + dumpValue(C, e.value, depth - 1);
            }
        } else {
            body = "\n...";
        }
        return std::string(o->iface == &DictIface ? "dict" : "map") + " (" + std::to_string(t.size()) + ")\n{"
            + indent(body) + "\n}";
    }
    if (o->iface == &ClosureIface) {
        ClosureData& cd = closureOf(o);
        std::string body = "\nfunc: " + dumpValue(C, cd.func, depth - 1);
        for (uint32_t i = 0; i < cd.count; ++i) {
            Cell* c = cd.cells()[i];
            // rc is the cell's refcount, or 0 for an empty slot.
            body += "\n#" + std::to_string(i) + " (rc=" + std::to_string(c ? c->refcount : 0)
                + "): " + (c ? dumpValue(C, c->value, depth - 1) : std::string("null"));
        }
        return "closure\n{" + indent(body) + "\n}";
    }
    if (o->iface == &EventIface)
        return *static_cast<bool*>(o->data) ? "event(signaled=true)" : "event(signaled=false)";
    // A custom dump callback's pushed result is converted to text; a negative return falls through
    // to the generic line below.
    if (o->iface && o->iface->dump && !o->destroyed) {
        int before = sgs_StackSize(C);
        int r = o->iface->dump(C, o, depth - 1);
        std::string s;
        if (r >= 0 && sgs_StackSize(C) > before)
            s = toStdString(C, sgs_StackItem(C, -1));
        sgs_SetStackSize(C, before);
        if (r >= 0)
            return s;
    }
    // The generic line shows the object's address and refcount, followed by its interface name.
    std::snprintf(buf, sizeof buf, "object (%p) [%d] ", static_cast<void*>(o), o->refcount);
    return buf + std::string(o->iface && o->iface->name ? o->iface->name : "object");
}

} // namespace Brivell::sgs
