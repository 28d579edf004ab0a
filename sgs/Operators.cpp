// Out-of-line operations of the VM: mixed-type arithmetic, comparison, metamethods, concatenation
// and cloning. Index access lives in Index.cpp.
#include "sgs/Operators.h"

#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Index.h"
#include "sgs/Messages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Brivell::sgs {

namespace {

// Functions, pointers and threads: arithmetic on them is refused, and compareValues orders them by
// type and address.
bool isFuncLike(uint32_t t)
{
    return t == SGS_VT_FUNC || t == SGS_VT_CFUNC || t == SGS_VT_PTR || t == SGS_VT_THREAD
        || t == SGS_VT_DFUNC;
}

// Tries the metamethod `name` of `provider` (an object with metamethods enabled) with (a, b).
bool tryBinaryMeta(
    sgs_Context* C, const Value& provider, sgs_iStr* name, const Value& a, const Value& b, Value& out)
{
    if (provider.type != SGS_VT_OBJECT)
        return false;
    // The operands keep their order whichever side provides the metamethod, so b's metamethod also
    // receives (a, b).
    Value args[2] = {a, b};
    return callMetaMethod(C, name, provider, args, 2, out);
}

// Tries the interface `expr` callback of `provider` with operands (a, b).
bool tryExprCallback(
    sgs_Context* C, const Value& provider, int op, const Value& a, const Value& b, Value& out)
{
    if (provider.type != SGS_VT_OBJECT)
        return false;
    sgs_VarObj* o = provider.data.O;
    if (!o->iface || !o->iface->expr || o->destroyed)
        return false;
    // The stack offset is moved to the current top so the callback sees its operands from index 0,
    // and the operation code travels in objectArg. All three saved fields are restored before the
    // stack is trimmed back.
    size_t before = C->stack.size();
    int32_t savedOff = C->stackOff;
    C->stackOff = int32_t(before);
    sgs_PushVariable(C, a);
    if (op != SGS_EOP_NEGATE)
        sgs_PushVariable(C, b);
    int savedArg = C->objectArg;
    C->objectArg = op;
    int saved = C->inApi;
    C->inApi = 0;
    int r = o->iface->expr(C, o);
    C->inApi = saved;
    C->objectArg = savedArg;
    size_t operands = op != SGS_EOP_NEGATE ? 2 : 1;
    // A result counts only when the callback returns non-negative and leaves a value above its
    // operands (one for negation, two otherwise). acquire gives the caller its own reference
    // before the trim.
    bool ok = r >= 0 && C->stack.size() > before + operands;
    if (ok) {
        out = C->stack.back();
        acquire(out);
    }
    C->stackOff = savedOff;
    trimStack(C, before);
    return ok;
}

} // namespace

bool findInMetaChain(sgs_Context* C, sgs_VarObj* obj, sgs_iStr* name, Value& out)
{
    (void)C;
    // The walk starts at obj's meta-object, not at obj itself. It searches only dict and map
    // meta-objects, takes the first hit and stops after 64 links, so a cyclic chain still ends.
    int guard = 0;
    for (sgs_VarObj* m = obj->metaobj; m && guard < 64; m = m->metaobj, ++guard) {
        if (m->iface == &DictIface || m->iface == &MapIface) {
            int32_t i = tableOf(m).findString(name);
            if (i >= 0) {
                out = tableOf(m).entry(i).value;
                return true;
            }
        }
    }
    return false;
}

Value arith(sgs_Context* C, ArithOp op, Value a, Value b)
{
    // Indexed by ArithOp, so its order must follow Add, Sub, Mul, Div, Mod.
    static const int eops[] = {SGS_EOP_ADD, SGS_EOP_SUB, SGS_EOP_MUL, SGS_EOP_DIV, SGS_EOP_MOD};
    if (a.type == SGS_VT_OBJECT || b.type == SGS_VT_OBJECT) {
        Value out;
        sgs_iStr* name = engineOf(C).sArith[int(op)];
        // The tries run in order: a's metamethod, b's metamethod, a's expr callback, b's expr
        // callback. The first success wins.
        if (tryBinaryMeta(C, a, name, a, b, out) || tryBinaryMeta(C, b, name, a, b, out)
            || tryExprCallback(C, a, eops[int(op)], a, b, out)
            || tryExprCallback(C, b, eops[int(op)], a, b, out))
            return out;
        msg(C, SGS_ERROR, "Specified arithmetic operation is not supported on the given set of arguments");
        return makeNull();
    }
    if (isFuncLike(a.type) || isFuncLike(b.type)) {
        msg(C, SGS_ERROR, "Specified arithmetic operation is not supported on the given set of arguments");
        return makeNull();
    }
    bool useReal = a.type == SGS_VT_REAL || b.type == SGS_VT_REAL || a.type == SGS_VT_STRING
        || b.type == SGS_VT_STRING;
    // A real or string operand makes the operation real, and division is always real: 7 / 2 gives
    // 3.5.
    if (useReal || op == ArithOp::Div) {
        double x = toReal(a), y = toReal(b);
        switch (op) {
        case ArithOp::Add: return makeReal(x + y);
        case ArithOp::Sub: return makeReal(x - y);
        case ArithOp::Mul: return makeReal(x * y);
        case ArithOp::Div:
            if (y == 0) {
                msg(C, SGS_ERROR, "Division by 0");
                return makeNull();
            }
            return makeReal(x / y);
        case ArithOp::Mod:
            if (y == 0) {
                msg(C, SGS_ERROR, "Division by 0");
                return makeNull();
            }
            return makeReal(std::fmod(x, y));
        }
    }
    int64_t x = toInt(a), y = toInt(b);
    switch (op) {
    // Integer operations wrap through unsigned arithmetic: INT64_MAX + 1 gives INT64_MIN.
    case ArithOp::Add: return makeInt(int64_t(uint64_t(x) + uint64_t(y)));
    case ArithOp::Sub: return makeInt(int64_t(uint64_t(x) - uint64_t(y)));
    case ArithOp::Mul: return makeInt(int64_t(uint64_t(x) * uint64_t(y)));
    case ArithOp::Mod:
        if (y == 0) {
            msg(C, SGS_ERROR, "Division by 0");
            return makeNull();
        }
        // A divisor of -1 always leaves remainder 0, and returning 0 directly keeps INT64_MIN % -1
        // from being evaluated. Otherwise the sign follows the dividend, so -7 % 3 gives -1.
        return makeInt(y == -1 ? 0 : x % y);
    // Div never gets here, as it always takes the real branch above.
    default: return makeNull();
    }
}

// -1, 0, 1, or 2 when unordered (NaN).
int compareValues(sgs_Context* C, Value a, Value b)
{
    // NaN on either side is neither less, greater nor equal, so 2 reports unordered.
    auto num = [](double x, double y) { return x < y ? -1 : x > y ? 1 : x == y ? 0 : 2; };
    if (a.type == SGS_VT_INT && b.type == SGS_VT_INT)
        return a.data.I < b.data.I ? -1 : a.data.I > b.data.I ? 1 : 0;
    if (a.type == SGS_VT_REAL && b.type == SGS_VT_REAL)
        return num(a.data.R, b.data.R);
    if (a.type == SGS_VT_OBJECT || b.type == SGS_VT_OBJECT) {
        Value out;
        sgs_iStr* name = engineOf(C).sCompare;
        if (tryBinaryMeta(C, a, name, a, b, out) || tryBinaryMeta(C, b, name, a, b, out)
            || tryExprCallback(C, a, SGS_EOP_COMPARE, a, b, out)
            || tryExprCallback(C, b, SGS_EOP_COMPARE, a, b, out)) {
            // Only the sign of the compare result counts, after conversion to real; the owned
            // result is released here.
            double r = toReal(out);
            release(C, out);
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        }
    }
    if (isFuncLike(a.type) || isFuncLike(b.type) || a.type == SGS_VT_OBJECT || b.type == SGS_VT_OBJECT) {
        // Without a handler, values of different types order by type code, and values of the same
        // type by address; C functions compare by their function pointer.
        if (a.type != b.type)
            return a.type < b.type ? -1 : 1;
        uintptr_t x = uintptr_t(a.data.P), y = uintptr_t(b.data.P);
        if (a.type == SGS_VT_CFUNC) {
            x = reinterpret_cast<uintptr_t>(a.data.C);
            y = reinterpret_cast<uintptr_t>(b.data.C);
        }
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.type == SGS_VT_STRING || b.type == SGS_VT_STRING) {
        // A string against null orders by type code instead of by text.
        if (a.type == SGS_VT_NULL || b.type == SGS_VT_NULL)
            return a.type < b.type ? -1 : 1;
        if (a.type == SGS_VT_STRING && b.type == SGS_VT_STRING) {
            sgs_iStr* x = a.data.S;
            sgs_iStr* y = b.data.S;
            // Two strings compare bytewise over the shorter length, then by length: "ab" < "abc".
            int r = std::memcmp(x->bytes(), y->bytes(), std::min(x->size, y->size));
            if (r == 0)
                return x->size < y->size ? -1 : x->size > y->size ? 1 : 0;
            return r < 0 ? -1 : 1;
        }
        // A string against any other value compares as text, so 10 against "9" gives -1, since '1'
        // < '9'.
        std::string x = toStdString(C, a), y = toStdString(C, b);
        int r = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        if (r == 0)
            return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
        return r < 0 ? -1 : 1;
    }
    // The rest (null, bool, int and real mixes) compares as reals.
    return num(toReal(a), toReal(b));
}

bool strictEqual(sgs_Context* C, Value a, Value b)
{
    if (a.type != b.type)
        return false;
    // Values of different types, or objects of different interfaces, are never strictly equal, so
    // 1 and 1.0 differ. Otherwise compareValues decides, which for objects may run their compare
    // metamethod.
    if (a.type == SGS_VT_OBJECT && a.data.O->iface != b.data.O->iface)
        return false;
    return compareValues(C, a, b) == 0;
}

Value negateValue(sgs_Context* C, Value a)
{
    switch (a.type) {
    case SGS_VT_NULL: return makeNull();
    // true negates to -1 and false to 0. Int negation wraps, so INT64_MIN stays INT64_MIN.
    case SGS_VT_BOOL: return makeInt(a.data.B ? -1 : 0);
    case SGS_VT_INT: return makeInt(int64_t(0 - uint64_t(a.data.I)));
    case SGS_VT_REAL: return makeReal(-a.data.R);
    case SGS_VT_OBJECT: {
        Value out;
        if (callMetaMethod(C, engineOf(C).sNegate, a, nullptr, 0, out))
            return out;
        // For negation the callback gets only one operand pushed, so the second a passed is
        // unused.
        if (tryExprCallback(C, a, SGS_EOP_NEGATE, a, a, out))
            return out;
        msg(C, SGS_ERROR, "Given object does not support negation.");
        return makeNull();
    }
    default:
        msg(C, SGS_WARNING, "Negating variable of type %s is not supported.", typeNameOf(a));
        return makeNull();
    }
}

namespace {

void appendParts(sgs_Context* C, std::string& s, const Value* items, int n)
{
    // Reserves the strings' sizes plus 24 bytes per other value as a first guess.
    size_t guess = 0;
    for (int i = 0; i < n; ++i)
        guess += items[i].type == SGS_VT_STRING ? items[i].data.S->size : 24;
    s.reserve(guess);
    for (int i = 0; i < n; ++i) {
        const Value& v = items[i];
        // Strings and integers append directly; other values go through toStdString, which for
        // objects may run code.
        if (v.type == SGS_VT_STRING) {
            s += strView(v);
        } else if (v.type == SGS_VT_INT) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.data.I);
            s.append(buf, size_t(r.ptr - buf));
        } else {
            s += toStdString(C, v);
        }
    }
}

Value tooLong(sgs_Context* C)
{
    msg(C, SGS_ERROR, "resulting string is too long");
    return makeNull();
}

Value textToString(sgs_Context* C, const std::string& s)
{
    return s.size() > MAX_STRING_SIZE ? tooLong(C) : newString(C, s);
}

// Counts the characters to_chars writes, the sign included: -120 gives 4.
size_t digitCount(sgs_Int v)
{
    char buf[24];
    return size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

// Writes the strings and integers of `items` to `out`, which ends at `end`, right after them.
void writeParts(char* out, char* const end, const Value* items, int n)
{
    // The caller sizes the buffer from the string sizes and digitCount, and passes only strings
    // and integers.
    for (int i = 0; i < n; ++i) {
        const Value& v = items[i];
        if (v.type == SGS_VT_STRING) {
            std::memcpy(out, v.data.S->bytes(), v.data.S->size);
            out += v.data.S->size;
        } else {
            out = std::to_chars(out, end, v.data.I).ptr;
        }
    }
}

// a long join's buffer is given back rather than kept for the next concatenation
constexpr size_t CONCAT_BUFFER_KEPT = 64 * 1024;

} // namespace

Value concatValues(sgs_Context* C, const Value* items, int n)
{
    // An object's conversion may run code that concatenates again and reuses the engine's buffer,
    // so such joins build in a local string instead.
    bool runsCode = false;
    for (int i = 0; i < n; ++i)
        runsCode |= items[i].type == SGS_VT_OBJECT;
    if (!runsCode)
        return concatPlainValues(C, items, n);
    // an object's conversion may run a script that concatenates in turn
    std::string s;
    appendParts(C, s, items, n);
    return textToString(C, s);
}

Value concatPlainValues(sgs_Context* C, const Value* items, int n)
{
    size_t size = 0;
    bool stringsAndInts = true;
    // The size sum stops at the first value that is neither a string nor an int.
    for (int i = 0; i < n && stringsAndInts; ++i) {
        if (items[i].type == SGS_VT_STRING)
            size += items[i].data.S->size;
        else if (items[i].type == SGS_VT_INT)
            size += digitCount(items[i].data.I);
        else
            stringsAndInts = false;
    }
    if (!stringsAndInts) {
        // other values are converted once, into the engine's buffer, kept within a bound
        std::string& s = engineOf(C).concatBuffer;
        s.clear();
        appendParts(C, s, items, n);
        Value res = textToString(C, s);
        // A buffer grown beyond 64 KiB is swapped with an empty one, which frees its memory.
        if (s.capacity() > CONCAT_BUFFER_KEPT)
            std::string().swap(s);
        return res;
    }
    // For strings and ints the exact size is known. Longer texts are written once into a new long
    // string; shorter ones go into a stack buffer and then through newString.
    if (size > MAX_STRING_SIZE)
        return tooLong(C);
    if (size > MAX_INTERNED_SIZE) { // too long to be interned: written straight into the new string
        sgs_iStr* s = engineOf(C).strings.makeLong(size);
        writeParts(s->bytes(), s->bytes() + size, items, n);
        return makeStr(s);
    }
    char text[MAX_INTERNED_SIZE];
    writeParts(text, text + size, items, n);
    return newString(C, std::string_view(text, size));
}

Value cloneValue(sgs_Context* C, const Value& v)
{
    // Non-object values are shared with a new reference rather than copied.
    if (v.type != SGS_VT_OBJECT) {
        acquire(v);
        return v;
    }
    sgs_VarObj* o = v.data.O;
    Value out;
    // class instances are dicts: their `__clone` comes before the built-in copy
    if (callMetaMethod(C, engineOf(C).sClone, v, nullptr, 0, out))
        return out;
    if (o->iface == &ArrayIface) {
        ValueArray& a = arrayOf(o);
        sgs_VarObj* copy = newArray(C, a.data(), a.size());
        // The copy also gets the source's capacity.
        arrayOf(copy).reserve(a.capacity());
        return makeObj(copy);
    }
    if (o->iface == &DictIface || o->iface == &MapIface) {
        sgs_VarObj* c = o->iface == &DictIface ? newDict(C) : newMap(C);
        HashTable& src = tableOf(o);
        HashTable& dst = tableOf(c);
        // Entries are set in the source's order, so the copy keeps that order.
        dst.reserve(size_t(src.size()));
        for (int32_t i = 0; i < src.size(); ++i)
            dst.set(C, src.entry(i).key, src.entry(i).value);
        return makeObj(c);
    }
    // Other objects clone through their interface's convert with SGS_CONVOP_CLONE. The top stack
    // value is taken as the clone, and the stack is cut back to its former size either way.
    if (o->iface && o->iface->convert && !o->destroyed) {
        int before = sgs_StackSize(C);
        int r = o->iface->convert(C, o, SGS_CONVOP_CLONE);
        bool ok = r >= 0 && sgs_StackSize(C) > before;
        if (ok)
            sgs_GetStackItem(C, -1, &out);
        sgs_SetStackSize(C, before);
        if (ok)
            return out;
    }
    // Reached when no path produced a copy: an error is reported and null returned.
    msg(C, SGS_ERROR, "failed to clone variable");
    return makeNull();
}

} // namespace Brivell::sgs
