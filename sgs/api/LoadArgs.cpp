// sgs_LoadArgs: reading a native function's arguments by a format text. A wrong-typed argument,
// required or optional, warns and fails so that the native function does nothing.
#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Messages.h"

#include <cinttypes>
#include <climits>

using namespace Brivell::sgs;

namespace {

// `strict` and `nowrite` cover only the next item and are cleared after it. `optional`, `method`,
// `rangeMode` and `isUnsigned` last to the end of the format.
struct ArgState {
    sgs_Context* C;
    bool method = false;
    bool strict = false;
    bool nowrite = false;
    bool optional = false;
    char rangeMode = '~';
    bool isUnsigned = false;
};

// In method mode, item 0 is reported as 'this' and item n as argument n. Otherwise item n is
// argument n+1. It always returns false, so callers can return its result.
bool argError(ArgState& st, int item, const char* expected, const char* got)
{
    const char* strictText = st.strict ? "strict " : "";
    if (st.method && item == 0)
        msg(st.C, SGS_WARNING, "'this' - expected %s%s, got %s", strictText, expected, got);
    else
        msg(st.C, SGS_WARNING, "argument %d - expected %s%s, got %s", st.method ? item : item + 1, strictText,
            expected, got);
    return false;
}

// Only 'c', 'w', 'l' and 'I' have limits; 'q', 'i' and any other letter pass. Take signed 'c' with
// 200: '^' clamps it to 127, '#' warns and fails, and '~' keeps 200, which the caller then stores
// truncated.
bool intRange(ArgState& st, char letter, int item, int64_t& v)
{
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    switch (letter) {
    case 'c':
        lo = st.isUnsigned ? 0 : INT8_MIN;
        hi = st.isUnsigned ? UINT8_MAX : INT8_MAX;
        break;
    case 'w':
        lo = st.isUnsigned ? 0 : INT16_MIN;
        hi = st.isUnsigned ? UINT16_MAX : INT16_MAX;
        break;
    case 'l':
        lo = st.isUnsigned ? 0 : INT32_MIN;
        hi = st.isUnsigned ? int64_t(UINT32_MAX) : INT32_MAX;
        break;
    case 'I':
        lo = st.isUnsigned ? 0 : INT_MIN;
        hi = st.isUnsigned ? int64_t(UINT_MAX) : INT_MAX;
        break;
    default: return true;
    }
    if (v >= lo && v <= hi)
        return true;
    if (st.rangeMode == '^') {
        v = v < lo ? lo : hi;
        return true;
    }
    if (st.rangeMode == '#') {
        msg(st.C, SGS_WARNING, "integer argument %d (%" PRId64 ") out of range [%" PRId64 ",%" PRId64 "]",
            item, v, lo, hi);
        return false;
    }
    return true;
}

// Consumes the output pointers of a letter without writing them (never used for 'x').
void skipOutputs(char letter, bool write, va_list* args)
{
    // Without writing, only 'o' still has a vararg, its interface pointer. With writing, 'm' has
    // two (string and size), 'o' two (interface and output), and every other letter one.
    if (!write) {
        if (letter == 'o')
            va_arg(*args, void*);
        return;
    }
    switch (letter) {
    case 'm':
    case 'o':
        va_arg(*args, void*);
        va_arg(*args, void*);
        break;
    default: va_arg(*args, void*); break;
    }
}

// Reads one item for one letter; false after printing the argument warning.
bool readItem(ArgState& st, char letter, int item, const Value& v, va_list* args)
{
    sgs_Context* C = st.C;
    bool write = !st.nowrite;
// Output pointers are taken from the list only when writing. Under '?', the caller passes no
// pointer for that letter, so both sides must agree on the count.
#define OUT(T) (write ? va_arg(*args, T) : nullptr)
    switch (letter) {
    case 'n': {
        auto* out = OUT(SGSBOOL*);
        if (v.type != SGS_VT_NULL)
            return argError(st, item, "null", gotName(v));
        if (write && out)
            *out = 1;
        return true;
    }
    case 'b': {
        auto* out = OUT(sgs_Bool*);
        sgs_Bool b;
        // The copy lets `sgs_ParseBoolP` take a non-const pointer. The value written is `toBool`
        // of the original.
        Value copy = v;
        if (st.strict ? v.type != SGS_VT_BOOL : !sgs_ParseBoolP(C, &copy, &b))
            return argError(st, item, "bool", gotName(v));
        if (write && out)
            *out = toBool(C, v);
        return true;
    }
    case 'c':
    case 'w':
    case 'l':
    case 'q':
    case 'i':
    case 'I': {
        void* out = OUT(void*);
        int64_t i;
        // Strict mode requires an actual int. Otherwise anything `parseIntValue` accepts is
        // converted with `toInt`, range-checked, then stored at the width of the letter.
        if (st.strict ? v.type != SGS_VT_INT : !parseIntValue(v, i))
            return argError(st, item, "int", gotName(v));
        i = toInt(v);
        if (!intRange(st, letter, item, i))
            return false;
        if (write && out) {
            switch (letter) {
            case 'c': *static_cast<uint8_t*>(out) = uint8_t(i); break;
            case 'w': *static_cast<uint16_t*>(out) = uint16_t(i); break;
            case 'l': *static_cast<uint32_t*>(out) = uint32_t(i); break;
            case 'q': *static_cast<uint64_t*>(out) = uint64_t(i); break;
            case 'i': *static_cast<sgs_Int*>(out) = i; break;
            case 'I': *static_cast<int*>(out) = int(i); break;
            }
        }
        return true;
    }
    case 'f':
    case 'd':
    case 'r': {
        void* out = OUT(void*);
        double r;
        if (st.strict ? v.type != SGS_VT_REAL : !parseRealValue(v, r))
            return argError(st, item, "real", gotName(v));
        // An object is read as 0.0 here, even when `parseRealValue` accepts it.
        r = v.type == SGS_VT_OBJECT ? 0.0 : toReal(v);
        if (write && out) {
            if (letter == 'f')
                *static_cast<float*>(out) = float(r);
            else
                *static_cast<double*>(out) = r;
        }
        return true;
    }
    case 's':
    case 'm': {
        auto* out = OUT(char**);
        // 's' takes one output pointer; 'm' takes two, string and size.
        sgs_SizeVal* size = letter == 'm' ? OUT(sgs_SizeVal*) : nullptr;
        uint32_t t = v.type;
        bool bad = st.strict ? t != SGS_VT_STRING
                             : (t == SGS_VT_NULL || t == SGS_VT_FUNC || t == SGS_VT_CFUNC || t == SGS_VT_PTR
                                 || t == SGS_VT_THREAD || t == SGS_VT_DFUNC);
        if (bad)
            return argError(st, item, "string", gotName(v));
        sgs_SizeVal sz = 0;
        // Even under '?', this replaces the stack item with its string form.
        char* p = sgs_ToStringBuf(C, item, &sz);
        if (write) {
            if (out)
                *out = p;
            if (size)
                *size = sz;
        }
        return true;
    }
    case 'p': {
        auto* out = OUT(SGSBOOL*);
        if (!isCallable(v))
            return argError(st, item, "callable", gotName(v));
        if (write && out)
            *out = 1;
        return true;
    }
    case 'y': {
        auto* out = OUT(sgs_Context**);
        if (v.type != SGS_VT_THREAD)
            return argError(st, item, "thread", gotName(v));
        if (write && out)
            *out = v.data.T;
        return true;
    }
    case 'a':
    case 't':
    case 'h': {
        auto* out = OUT(sgs_SizeVal*);
        bool ok = letter == 'a' ? isArray(v) : letter == 't' ? isDict(v) : isMap(v);
        if (!ok)
            return argError(st, item, letter == 'a' ? "array" : letter == 't' ? "dict" : "map", gotName(v));
        if (write && out)
            *out = letter == 'a' ? sgs_SizeVal(arrayOf(v.data.O).size()) : tableOf(v.data.O).size();
        return true;
    }
    case 'o': {
        // The interface pointer is consumed even under '?'. Only an exact interface match passes.
        auto* iface = va_arg(*args, sgs_ObjInterface*);
        auto* out = OUT(void**);
        if (v.type != SGS_VT_OBJECT || v.data.O->iface != iface)
            return argError(st, item, iface && iface->name ? iface->name : "custom object", gotName(v));
        if (write && out)
            *out = v.data.O->data;
        return true;
    }
    case '*': {
        auto* out = OUT(sgs_VarObj**);
        if (v.type != SGS_VT_OBJECT)
            return argError(st, item, "object", gotName(v));
        if (write && out)
            *out = v.data.O;
        return true;
    }
    case '&': {
        auto* out = OUT(void**);
        if (v.type != SGS_VT_PTR && v.type != SGS_VT_NULL)
            return argError(st, item, "pointer", gotName(v));
        if (write && out)
            *out = v.type == SGS_VT_PTR ? v.data.P : nullptr;
        return true;
    }
    case 'v': {
        auto* out = OUT(sgs_Variable*);
        if (st.strict && v.type == SGS_VT_NULL)
            return argError(st, item, "non-null", gotName(v));
        // The value is copied without being acquired, so it borrows the stack's reference.
        if (write && out)
            *out = v;
        return true;
    }
    case 'x': {
        auto check = va_arg(*args, sgs_ArgCheckFunc);
        // The flags mirror the current state. Under '!' and '+' with '#', for example, the check
        // gets `SGS_LOADARG_STRICT | SGS_LOADARG_INTRANGE` and no `SGS_LOADARG_INTSIGN`.
        int flags = (st.strict ? SGS_LOADARG_STRICT : 0) | (write ? SGS_LOADARG_WRITE : 0)
            | (st.optional ? SGS_LOADARG_OPTIONAL : 0) | (st.isUnsigned ? 0 : SGS_LOADARG_INTSIGN)
            | (st.rangeMode == '#' ? SGS_LOADARG_INTRANGE : 0)
            | (st.rangeMode == '^' ? SGS_LOADARG_INTCLAMP : 0);
        return check(C, item, args, flags) != 0;
    }
    default: return true;
    }
#undef OUT
}

} // namespace

// Walks the format one character at a time. Modifier characters change `st`, '<' and '>' move the
// argument pointer without reading, and each type letter consumes one stack item plus its varargs.
extern "C" SGSBOOL sgs_LoadArgsExtVA(sgs_Context* C, int from, const char* fmt, va_list* args)
{
    ArgState st;
    st.C = C;
    int item = sgs_AbsIndex(C, from);
    int total = sgs_StackSize(C);
    if (item < 0) {
        msg(C, SGS_APIERR, "sgs_LoadArgs*: cannot move argument pointer before 0");
        return 0;
    }
    for (const char* p = fmt; *p; ++p) {
        char ch = *p;
        switch (ch) {
        case ' ':
        case '\t':
        case '\r':
        case '\n': continue;
        case '|': st.optional = true; continue;
        case '@': st.method = true; continue;
        case '?': st.nowrite = true; continue;
        case '!': st.strict = true; continue;
        case '#':
        case '^':
        case '~': st.rangeMode = ch; continue;
        case '+': st.isUnsigned = true; continue;
        case '-': st.isUnsigned = false; continue;
        case '<':
            if (item <= 0) {
                msg(C, SGS_APIERR, "sgs_LoadArgs*: cannot move argument pointer before 0");
                return 0;
            }
            --item;
            continue;
        case '>': ++item; continue;
        // Fails if unread arguments remain. In method mode, with the pointer at 2 and 3 items, the
        // warning reads "exactly 1 arguments, 2 given".
        case '.':
            if (item < total) {
                int base = st.method ? 1 : 0;
                msg(C, SGS_WARNING, "function expects exactly %d arguments, %d given", item - base,
                    total - base);
                return 0;
            }
            continue;
        default: break;
        }
        if (!std::strchr("nbcwlqiIfdrsmpyatho*&vx", ch)) {
            msg(C, SGS_APIERR, "sgs_LoadArgs*: unrecognized character");
            return 0;
        }
        // Running out of items after '|' succeeds and leaves the remaining outputs untouched.
        // Otherwise the warning names the expected type, and for 'o' it consumes the interface
        // pointer to use that interface's name.
        if (item >= total) {
            if (st.optional)
                return 1;
            const char* expected = ch == 'v' ? (st.strict ? "non-null" : "any") : "argument";
            static const char* const names[][2]
                = {{"n", "null"}, {"b", "bool"}, {"c", "int"}, {"w", "int"}, {"l", "int"}, {"q", "int"},
                    {"i", "int"}, {"I", "int"}, {"f", "real"}, {"d", "real"}, {"r", "real"}, {"s", "string"},
                    {"m", "string"}, {"p", "callable"}, {"y", "thread"}, {"a", "array"}, {"t", "dict"},
                    {"h", "map"}, {"o", "custom object"}, {"*", "object"}, {"&", "pointer"}};
            for (const auto& n : names)
                if (n[0][0] == ch)
                    expected = n[1];
            if (ch == 'o') {
                auto* iface = va_arg(*args, sgs_ObjInterface*);
                if (iface && iface->name)
                    expected = iface->name;
            }
            return argError(st, item, expected, "nothing");
        }
        Value v = C->stack[size_t(C->stackOff + item)];
        if (st.optional && v.type == SGS_VT_NULL && ch != 'n' && ch != 'x') {
            // a null in an optional slot means "not given": skip just this one (a custom check
            // reads its own outputs, so it alone can skip them: it is told the slot is optional)
            skipOutputs(ch, !st.nowrite, args);
        } else if (!readItem(st, ch, item, v, args)) {
            return 0;
        }
        st.strict = false;
        st.nowrite = false;
        ++item;
    }
    return 1;
}

// Both variadic wrappers forward to `sgs_LoadArgsExtVA`; `sgs_LoadArgs` always starts at item 0.
extern "C" SGSBOOL sgs_LoadArgsExt(sgs_Context* C, int from, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    SGSBOOL r = sgs_LoadArgsExtVA(C, from, fmt, &args);
    va_end(args);
    return r;
}

extern "C" SGSBOOL sgs_LoadArgs(sgs_Context* C, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    SGSBOOL r = sgs_LoadArgsExtVA(C, 0, fmt, &args);
    va_end(args);
    return r;
}

extern "C" int sgs_ArgErrorExt(sgs_Context* C, int argid, int gotthis, const char* expect, const char* prefix)
{
    Value v = sgs_OptStackItem(C, argid);
    // An invalid index is reported as "nothing". The numbering follows the same 'this' rule as
    // `argError`.
    const char* got = sgs_IsValidIndex(C, argid) ? gotName(v) : "nothing";
    if (gotthis && argid == 0)
        msg(C, SGS_WARNING, "'this' - expected %s%s, got %s", prefix ? prefix : "", expect, got);
    else
        msg(C, SGS_WARNING, "argument %d - expected %s%s, got %s", gotthis ? argid : argid + 1,
            prefix ? prefix : "", expect, got);
    return 0;
}

extern "C" int sgs_ArgError(sgs_Context* C, int argid, int gotthis, int expect, int strict)
{
    static const char* const names[] = {"null", "bool", "int", "real", "string", "function", "C function",
        "object", "ptr", "thread", "C function w/ data"};
    // The name is indexed by the type constant. Ids outside 0..`SGS_VT_DFUNC` read as "?".
    const char* e = expect >= 0 && expect <= SGS_VT_DFUNC ? names[expect] : "?";
    return sgs_ArgErrorExt(C, argid, gotthis, e, strict ? "strict " : "");
}

extern "C" SGSBOOL sgs_ParseMethod(sgs_Context* C, sgs_ObjInterface* iface, void** dataptr, const char* name)
{
    // The method state and function name are recorded before the check, so a failure is reported
    // with the right argument numbering. On failure `dataptr` is left untouched.
    bool method = sgs_Method(C);
    sgs_FuncName(C, name);
    Value v = sgs_OptStackItem(C, 0);
    if (!sgs_IsValidIndex(C, 0) || v.type != SGS_VT_OBJECT || v.data.O->iface != iface) {
        sgs_ArgErrorExt(C, 0, method, iface->name, "");
        return 0;
    }
    *dataptr = v.data.O->data;
    sgs_ForceHideThis(C);
    return 1;
}

extern "C" SGSBOOL sgs_ParseMethodInh(
    sgs_Context* C, sgs_ObjInterface* iface, void** dataptr, const char* name)
{
    bool method = sgs_Method(C);
    sgs_FuncName(C, name);
    Value v = sgs_OptStackItem(C, 0);
    // Unlike `sgs_ParseMethod`, this accepts any object for which `sgs_IsObjectInhP` holds with
    // `iface`.
    if (!sgs_IsValidIndex(C, 0) || !sgs_IsObjectInhP(&v, iface)) {
        sgs_ArgErrorExt(C, 0, method, iface->name, "");
        return 0;
    }
    *dataptr = v.data.O->data;
    sgs_ForceHideThis(C);
    return 1;
}
