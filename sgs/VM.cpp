// The interpreter loop. Common types run inline; everything else calls out of line. Script-to-script
// calls stay inside this loop (no native recursion), which is what lets a context suspend and
// resume at any script depth.
#include "sgs/Call.h"

#include "sgs/Classes.h"
#include "sgs/Containers.h"
#include "sgs/Context.h"
#include "sgs/Convert.h"
#include "sgs/Globals.h"
#include "sgs/Heap.h"
#include "sgs/Index.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"
#include "sgs/StockOps.h"

#include <bit>
#include <cstring>

namespace Brivell::sgs {

namespace {

inline bool fastTruth(sgs_Context* C, const Value& v)
{
    switch (v.type) {
    case SGS_VT_BOOL: return v.data.B != 0;
    case SGS_VT_NULL: return false;
    case SGS_VT_INT: return v.data.I != 0;
    default: return toBool(C, v);
    }
}

// The running instruction as one 64-bit word; each field is extracted where it is used, so nothing
// is decoded (or kept) that the handler does not read.
struct InstrWord {
    uint64_t w;
    static InstrWord at(const Instr* p) { return {std::bit_cast<uint64_t>(*p)}; }
    Op op() const { return Op(uint8_t(w)); }
    uint8_t flags() const { return uint8_t(w >> 8); }
    uint16_t a() const { return uint16_t(w >> 16); }
    uint16_t b() const { return uint16_t(w >> 32); }
    uint16_t c() const { return uint16_t(w >> 48); }
    // Call / CallPlain: C splits into the results wanted and the registers to check above the call
    uint8_t expect() const { return uint8_t(w >> 48); }
    uint8_t scan() const { return uint8_t(w >> (48 + CALL_SCAN_SHIFT)); }
    int32_t jump() const { return int32_t(uint32_t(w >> 32)); }
};
static_assert(std::endian::native == std::endian::little, "fields are read from the word's bytes in order");

inline Cell* cellOf(const Value& v) { return static_cast<Cell*>(v.data.P); }

inline bool isNumber(const Value& v) { return v.type == SGS_VT_INT || v.type == SGS_VT_REAL; }
// The real value of an int or real.
inline double numberReal(const Value& v) { return v.type == SGS_VT_INT ? double(v.data.I) : v.data.R; }

// A finished-or-not test for one sync/race argument.
// The entry of the string key in `t`: the slot the instruction found last time (`hint`) when it still
// holds the key, else a search, whose result becomes the new hint; -1 when absent.
[[gnu::always_inline]] inline int32_t cachedFind(HashTable& t, sgs_iStr* key, int32_t& hint)
{
    if (hint < t.size() && t.entry(hint).key.data.S == key && t.entry(hint).key.type == SGS_VT_STRING)
        [[likely]]
        return hint;
    const int32_t i = t.findString(key);
    if (i >= 0)
        hint = i;
    return i;
}

bool waitDone(sgs_Context* C, const Value& v)
{
    switch (v.type) {
    case SGS_VT_THREAD: return v.data.T->frames.empty();
    case SGS_VT_BOOL: return v.data.B != 0;
    case SGS_VT_INT: return double(v.data.I) <= C->waitTimer;
    case SGS_VT_REAL: return v.data.R <= C->waitTimer;
    case SGS_VT_OBJECT: return toBool(C, v);
    default: return false;
    }
}

// noIndexRouting when some table of the chain holds the metamethod or a routed key.
[[gnu::noinline]] bool noIndexRoutingSlow(sgs_Context* C, sgs_VarObj* o, int which)
{
    Value fn;
    if (!findInMetaChain(C, o, which ? engineOf(C).sSetIndex : engineOf(C).sGetIndex, fn))
        return true;
    if (fn.type != SGS_VT_CFUNC || fn.data.C != (which ? mmSetIndexRouter : mmGetIndexRouter))
        return false;
    return !chainHasRoutedKeys(o, which);
}

// True when a read (which 0) or write (which 1) of `o` needs no __getindex / __setindex call: the
// metamethod is missing or is the router with no "__get_" / "__set_" entries in the chain (the
// router then only does the plain access). The tables count both kinds of key, so one walk of a
// short chain decides, finding the metamethod from its last place.
[[gnu::always_inline]] inline bool noIndexRouting(sgs_Context* C, sgs_VarObj* o, int which)
{
    sgs_CFunc router = which ? mmSetIndexRouter : mmGetIndexRouter;
    bool hooked = false, routed = false;
    int depth = 0;
    for (sgs_VarObj* m = o->metaobj; m; m = m->metaobj) {
        if (++depth > 8) [[unlikely]]
            return noIndexRoutingSlow(C, o, which);
        if (m->iface != &DictIface && m->iface != &MapIface)
            continue;
        HashTable& t = tableOf(m);
        routed = routed || t.routedKeys(which) > 0;
        if (!hooked && t.indexHooks(which) > 0) {
            // the first table holding the metamethod decides, as the metamethod search does
            const int32_t i = cachedFind(
                t, which ? engineOf(C).sSetIndex : engineOf(C).sGetIndex, t.indexHookHint(which));
            if (i < 0) [[unlikely]]
                return noIndexRoutingSlow(C, o, which);
            const Value& fn = t.entry(i).value;
            if (fn.type != SGS_VT_CFUNC || fn.data.C != router)
                return false;
            hooked = true;
        }
    }
    return !(hooked && routed);
}

// The plain value of a string key in a dict or, when the dict lacks it and nothing routes its reads,
// in its class (a method); null when neither holds it so.
[[gnu::always_inline]] inline const Value* dictRead(
    sgs_Context* C, sgs_VarObj* o, sgs_iStr* key, int32_t& hint)
{
    HashTable& t = tableOf(o);
    const int32_t i = cachedFind(t, key, hint);
    if (i >= 0) [[likely]]
        return &t.entry(i).value;
    sgs_VarObj* m = o->metaobj;
    if (m && m->iface == &DictIface && (!o->mm_enable || noIndexRouting(C, o, 0))) {
        const int32_t j = cachedFind(tableOf(m), key, hint);
        if (j >= 0)
            return &tableOf(m).entry(j).value;
    }
    return nullptr;
}

bool canSuspend(sgs_Context* C)
{
    for (size_t i = 0; i < C->frames.size(); ++i)
        if (C->frames[i].native || (i > 0 && C->frames[i].entry))
            return false;
    return true;
}

void iterStep(sgs_Context* C, Value& itv, bool& more)
{
    more = false;
    if (itv.type != SGS_VT_OBJECT)
        return;
    sgs_VarObj* it = itv.data.O;
    if (!it->iface || !it->iface->getnext || it->destroyed) {
        msg(C, SGS_ERROR, "iterator is not an object");
        return;
    }
    int r = it->iface->getnext(C, it, 0);
    if (r < 0) {
        if (it->iface != &ArrayIterIface && it->iface != &DictIterIface)
            msg(C, SGS_ERROR, "failed to advance iterator");
        return;
    }
    more = r > 0;
}

Value iterData(sgs_Context* C, const Value& itv, int flag)
{
    if (itv.type != SGS_VT_OBJECT || !itv.data.O->iface || !itv.data.O->iface->getnext)
        return makeNull();
    size_t before = C->stack.size();
    int32_t savedOff = C->stackOff;
    C->stackOff = int32_t(before);
    int r = itv.data.O->iface->getnext(C, itv.data.O, flag);
    Value out = makeNull();
    if (r >= 0 && C->stack.size() > before) {
        out = C->stack[before];
        acquire(out);
    } else {
        msg(C, SGS_ERROR, "failed to retrieve data from iterator");
    }
    C->stackOff = savedOff;
    trimStack(C, before);
    return out;
}

// A wait that cannot finish now suspends the frame, to resume at `resume`.
void suspendWaiting(sgs_Context* C, Frame& fr, const Instr* resume)
{
    fr.pc = resume;
    fr.paused = true;
    fr.waitPending = true;
    C->lastPaused = true;
    C->numRetVals = 0;
    runHook(C, SGS_HOOK_PAUSE);
}

// The out-of-line steps of wait instructions only loaded code uses (the others are in
// StockOps.cpp); registers by stack index, as any of them may run code that moves the stack.

// WaitDoneIf / WaitNotDoneIf: R[a] = whether v is finished, when that is `when`.
[[gnu::noinline]] void waitDoneIfStep(sgs_Context* C, size_t a, Value v, bool when)
{
    acquire(v); // testing an object converts it, which can move the stack
    const bool done = waitDone(C, v);
    release(C, v);
    if (done == when)
        replace(C, C->stack[a], makeBool(done));
}

// AbortIf: when the test register is true, the threads among the registers the `n` listed
// instructions name are aborted.
[[gnu::noinline]] void abortIfStep(sgs_Context* C, size_t base, int test, const Instr* list, int n)
{
    if (!toBool(C, C->stack[base + size_t(test)]) || C->aborting)
        return;
    for (const Instr* p = list; p < list + n && !C->aborting; ++p)
        if (const Value& v = C->stack[base + p->b]; v.type == SGS_VT_THREAD)
            abortContext(v.data.T);
}

// YieldIfNot: true when the test register is false and the frame may suspend.
[[gnu::noinline]] bool yieldIfNotStep(sgs_Context* C, size_t test)
{
    if (toBool(C, C->stack[test]))
        return false;
    if (!canSuspend(C)) {
        msg(C, SGS_WARNING, "cannot yield with C functions in stack");
        return false;
    }
    return true;
}

// Copied first: string conversion may run script code that moves the stack.
Value concatRegs(sgs_Context* C, const Value* regs, int n)
{
    bool plain = true;
    for (int i = 0; i < n; ++i)
        plain &= regs[i].type != SGS_VT_OBJECT;
    if (plain) [[likely]]
        return concatPlainValues(C, regs, n); // no conversion runs code that could move the stack
    // copied first: an object's conversion may run script code that moves the stack
    std::vector<Value> parts(regs, regs + n);
    for (Value& v : parts)
        acquire(v);
    Value res = concatValues(C, parts.data(), n);
    for (Value& v : parts)
        release(C, v);
    return res;
}

Value makeDictFrom(sgs_Context* C, const Value* regs, int n, bool isMap)
{
    // copied first: key conversion may run script code that moves the stack
    std::vector<Value> items(regs, regs + n);
    for (Value& v : items)
        acquire(v);
    sgs_VarObj* o = isMap ? newMap(C) : newDict(C);
    tableOf(o).reserve(size_t(n / 2));
    Value ov = makeObj(o);
    for (int i = 0; i + 1 < n; i += 2)
        setIndex(C, ov, items[size_t(i)], items[size_t(i) + 1], false);
    for (Value& v : items)
        release(C, v);
    return ov;
}

// Runs the context's script frames above `entryDepth`. The loop is built twice: without a debug hook
// every handler jumps straight to the next (no per-instruction test), and with one every instruction
// first passes through the step hook. Returns true where the hook was set or cleared and the other
// form must carry on (the frame's pc is saved); a hook set while the plain form runs is seen when
// a native call returns, at the next script call or return, and on entry.
template <bool Hooked> bool run(sgs_Context* C, size_t entryDepth)
{
    Frame* fr;
    const Instr* pc;
    Value* R;
    const Value* K;
#define LOAD_FRAME()                    \
    do {                                \
        fr = &C->frames.back();         \
        pc = fr->pc;                    \
        R = C->stack.data() + fr->base; \
        K = fr->func->consts.data();    \
    } while (0)
#define SAVE() (fr->pc = pc)
// After anything that can call out: the stack may have moved, and an error may be aborting
#define RELOAD()                        \
    do {                                \
        fr = &C->frames.back();         \
        R = C->stack.data() + fr->base; \
        if (C->aborting) [[unlikely]]   \
            goto abort;                 \
    } while (0)
#define RKB (ins.flags() & FLAG_BK ? K[ins.b()] : R[ins.b()])
#define RKC (ins.flags() & FLAG_CK ? K[ins.c()] : R[ins.c()])
// the inline-cache slot of the running instruction; found through the frame, as few values as
// possible stay in registers across the loop
#define HINT (fr->func->hints[size_t(pc - 1 - fr->func->code.data())])

    // threaded dispatch: every handler ends with its own indirect jump to the next one
    static const void* const dispatchTable[] = {
#define X(name, kinds) &&L_##name,
        SGS_OPCODES(X)
#undef X
    };
#define CASE(name) L_##name
#define DISPATCH()                              \
    do {                                        \
        ins = InstrWord::at(pc++);              \
        if (Hooked)                             \
            goto L_Step;                        \
        goto* dispatchTable[uint8_t(ins.op())]; \
    } while (0)
#define NEXT() DISPATCH()
#define HOOK(event)                     \
    do {                                \
        if (C->hookFunc) [[unlikely]] { \
            SAVE();                     \
            runHook(C, event);          \
            RELOAD();                   \
        }                               \
    } while (0)
// A script frame was entered (pc at its start).
#define ENTERED()                       \
    do {                                \
        if (C->hookFunc) [[unlikely]] { \
            SAVE();                     \
            runHook(C, SGS_HOOK_ENTER); \
            RELOAD();                   \
            SWITCH_IF_HOOKED();         \
        }                               \
    } while (0)
// Before the next instruction: a hook set meanwhile hands over to the hooked form.
#define SWITCH_IF_HOOKED()                         \
    do {                                           \
        if (!Hooked && C->hookFunc) [[unlikely]] { \
            SAVE();                                \
            return true;                           \
        }                                          \
    } while (0)

    InstrWord ins;
    LOAD_FRAME();
    if (C->aborting) [[unlikely]]
        goto abort;
    for (;;) {
        DISPATCH();
        {
        L_Step:
            if (!C->hookFunc) [[unlikely]] {
                fr->pc = pc - 1; // cleared: the plain form runs this instruction
                return true;
            }
            HOOK(SGS_HOOK_STEP);
            goto* dispatchTable[uint8_t(ins.op())];
            CASE(Nop)
                : NEXT();
            CASE(Move)
                : assign(C, R[ins.a()], RKB);
            NEXT();
            CASE(LoadNull)
                : release(C, R[ins.a()]);
            NEXT();
            CASE(GetGlobal)
                :
            {
                HashTable& g = tableOf(C->globals);
                const int32_t i = cachedFind(g, K[ins.b()].data.S, HINT);
                if (i >= 0) [[likely]] {
                    assign(C, R[ins.a()], g.entry(i).value);
                    NEXT();
                }
                SAVE();
                Value out = readGlobalMissed(C, K[ins.b()]);
                RELOAD();
                replace(C, R[ins.a()], out);
                NEXT();
            }
            CASE(SetGlobal)
                : SAVE();
            writeGlobal(C, K[ins.a()], RKB);
            RELOAD();
            NEXT();
            CASE(MakeCell)
                :
            {
                Cell* c = newCell(R[ins.a()]);
                replace(C, R[ins.a()], makeCell(c));
                NEXT();
            }
            // cell and closure operands are checked: loaded bytecode cannot make them read other memory
            CASE(GetCell)
                : if (R[ins.b()].type == VT_CELL) [[likely]] assign(C, R[ins.a()], cellOf(R[ins.b()])->value);
            else release(C, R[ins.a()]);
            NEXT();
            CASE(SetCell)
                : if (R[ins.a()].type == VT_CELL) [[likely]] assign(C, cellOf(R[ins.a()])->value, RKB);
            NEXT();
            CASE(GetClosure)
                : if (fr->closure && ins.b() < closureOf(fr->closure).count)
                    [[likely]] assign(C, R[ins.a()], closureOf(fr->closure).cells()[ins.b()]->value);
            else release(C, R[ins.a()]);
            NEXT();
            CASE(SetClosure)
                : if (fr->closure && ins.a() < closureOf(fr->closure).count)
                    [[likely]] assign(C, closureOf(fr->closure).cells()[ins.a()]->value, RKB);
            NEXT();

// Arithmetic on anything but the numbers the handler does inline.
#define ARITH_SLOW(OPNAME)                           \
    do {                                             \
        SAVE();                                      \
        Value res = arith(C, ArithOp::OPNAME, l, r); \
        RELOAD();                                    \
        replace(C, R[ins.a()], res);                 \
        NEXT();                                      \
    } while (0)
// Arithmetic, once for each operand form: RK operands (OPNAME), two registers (OPNAME##RR), a
// register and a constant (OPNAME##RK).
#define FORMS(HANDLER, OPNAME, ...)                                                           \
    CASE(OPNAME)                                                                              \
        : HANDLER(OPNAME, RKB, RKC __VA_OPT__(, ) __VA_ARGS__) CASE(OPNAME##RR)               \
        : HANDLER(OPNAME, R[ins.b()], R[ins.c()] __VA_OPT__(, ) __VA_ARGS__) CASE(OPNAME##RK) \
        : HANDLER(OPNAME, R[ins.b()], K[ins.c()] __VA_OPT__(, ) __VA_ARGS__)
#define ARITH(OPNAME, LEFT, RIGHT, INTEXPR, REALEXPR)                  \
    {                                                                  \
        const Value& l = LEFT;                                         \
        const Value& r = RIGHT;                                        \
        if (l.type == SGS_VT_INT && r.type == SGS_VT_INT) [[likely]] { \
            int64_t x = l.data.I, y = r.data.I;                        \
            replace(C, R[ins.a()], INTEXPR);                           \
            NEXT();                                                    \
        }                                                              \
        if (isNumber(l) && isNumber(r)) {                              \
            double x = numberReal(l), y = numberReal(r);               \
            replace(C, R[ins.a()], REALEXPR);                          \
            NEXT();                                                    \
        }                                                              \
        ARITH_SLOW(OPNAME);                                            \
    }
            FORMS(ARITH, Add, makeInt(int64_t(uint64_t(x) + uint64_t(y))), makeReal(x + y))
            FORMS(ARITH, Sub, makeInt(int64_t(uint64_t(x) - uint64_t(y))), makeReal(x - y))
            FORMS(ARITH, Mul, makeInt(int64_t(uint64_t(x) * uint64_t(y))), makeReal(x * y))
#undef ARITH
#define DIV(OPNAME, LEFT, RIGHT)                                     \
    {                                                                \
        const Value& l = LEFT;                                       \
        const Value& r = RIGHT;                                      \
        if (isNumber(l) && isNumber(r)) {                            \
            double y = numberReal(r);                                \
            if (y != 0) [[likely]] {                                 \
                replace(C, R[ins.a()], makeReal(numberReal(l) / y)); \
                NEXT();                                              \
            }                                                        \
        }                                                            \
        ARITH_SLOW(Div);                                             \
    }
            FORMS(DIV, Div)
#undef DIV
#define MOD(OPNAME, LEFT, RIGHT)                                                                          \
    {                                                                                                     \
        const Value& l = LEFT;                                                                            \
        const Value& r = RIGHT;                                                                           \
        if (l.type == SGS_VT_INT && r.type == SGS_VT_INT && r.data.I != 0 && r.data.I != -1) [[likely]] { \
            replace(C, R[ins.a()], makeInt(l.data.I % r.data.I));                                         \
            NEXT();                                                                                       \
        }                                                                                                 \
        ARITH_SLOW(Mod);                                                                                  \
    }
            FORMS(MOD, Mod)
#undef MOD
#undef ARITH_SLOW
            CASE(BitAnd)
                : replace(C, R[ins.a()], makeInt(toInt(RKB) & toInt(RKC)));
            NEXT();
            CASE(BitOr)
                : replace(C, R[ins.a()], makeInt(toInt(RKB) | toInt(RKC)));
            NEXT();
            CASE(BitXor)
                : replace(C, R[ins.a()], makeInt(toInt(RKB) ^ toInt(RKC)));
            NEXT();
            CASE(Shl)
                : replace(C, R[ins.a()], makeInt(int64_t(uint64_t(toInt(RKB)) << (toInt(RKC) & 63))));
            NEXT();
            CASE(Shr)
                : replace(C, R[ins.a()], makeInt(toInt(RKB) >> (toInt(RKC) & 63)));
            NEXT();
            CASE(Concat)
                :
            {
                SAVE();
                Value res = concatRegs(C, R + ins.b(), ins.c());
                RELOAD();
                // the parts leave the value stack, releasing what only they held
                releaseRefs(C, size_t(fr->base + ins.b()), size_t(fr->base + ins.b() + ins.c()));
                RELOAD();
                replace(C, R[ins.a()], res);
                NEXT();
            }
            CASE(Negate)
                :
            {
                const Value& v = RKB;
                if (v.type == SGS_VT_INT) {
                    replace(C, R[ins.a()], makeInt(int64_t(0 - uint64_t(v.data.I))));
                    NEXT();
                }
                SAVE();
                Value res = negateValue(C, v);
                RELOAD();
                replace(C, R[ins.a()], res);
                NEXT();
            }
            CASE(Not)
                :
            {
                SAVE();
                bool b = fastTruth(C, RKB);
                RELOAD();
                replace(C, R[ins.a()], makeBool(!b));
                NEXT();
            }
            CASE(BitNot)
                : replace(C, R[ins.a()], makeInt(~toInt(RKB)));
            NEXT();
            CASE(Inc)
                : CASE(Dec)
                :
            {
                const Value& v = RKB;
                int d = ins.op() == Op::Inc ? 1 : -1;
                if (v.type == SGS_VT_INT)
                    replace(C, R[ins.a()], makeInt(int64_t(uint64_t(v.data.I) + uint64_t(int64_t(d)))));
                else if (v.type == SGS_VT_REAL)
                    replace(C, R[ins.a()], makeReal(v.data.R + d));
                else {
                    SAVE();
                    msg(C, SGS_ERROR,
                        d > 0 ? "Cannot increment non-numeric variables!"
                              : "Cannot decrement non-numeric variables!");
                    RELOAD();
                    release(C, R[ins.a()]);
                }
                NEXT();
            }

// `res` = `l` <op> `r`: numbers compare inline (EXPR on x and y), anything else through
// compareValues, whose -1/0/1 (2: unordered) `cmp` feeds CMPEXPR.
#define COMPARISON(EXPR, CMPEXPR)                                  \
    bool res;                                                      \
    if (l.type == SGS_VT_INT && r.type == SGS_VT_INT) [[likely]] { \
        int64_t x = l.data.I, y = r.data.I;                        \
        res = EXPR;                                                \
    } else if (isNumber(l) && isNumber(r)) {                       \
        double x = numberReal(l), y = numberReal(r);               \
        res = EXPR;                                                \
    } else {                                                       \
        SAVE();                                                    \
        int cmp = compareValues(C, l, r);                          \
        RELOAD();                                                  \
        res = CMPEXPR;                                             \
    }
#define COMPARE(OPNAME, INTEXPR, CMPEXPR)      \
    CASE(OPNAME)                               \
        :                                      \
    {                                          \
        const Value& l = RKB;                  \
        const Value& r = RKC;                  \
        COMPARISON(INTEXPR, CMPEXPR)           \
        replace(C, R[ins.a()], makeBool(res)); \
        NEXT();                                \
    }
            COMPARE(Lt, x < y, cmp == -1)
            COMPARE(Lte, x <= y, cmp == -1 || cmp == 0)
            COMPARE(Gt, x > y, cmp == 1)
            COMPARE(Gte, x >= y, cmp == 1 || cmp == 0)
#undef COMPARE
            CASE(Eq)
                : CASE(Neq)
                :
            {
                const Value& l = RKB;
                const Value& r = RKC;
                bool eq;
                if (l.type == r.type && (l.type == SGS_VT_INT || l.type == SGS_VT_BOOL))
                    eq = l.type == SGS_VT_BOOL ? l.data.B == r.data.B : l.data.I == r.data.I;
                else if (l.type == SGS_VT_STRING && r.type == SGS_VT_STRING)
                    eq = strEqual(l.data.S, r.data.S);
                else if (l.type == SGS_VT_NULL && r.type == SGS_VT_NULL)
                    eq = true;
                else {
                    SAVE();
                    eq = compareValues(C, l, r) == 0;
                    RELOAD();
                }
                replace(C, R[ins.a()], makeBool(ins.op() == Op::Eq ? eq : !eq));
                NEXT();
            }
            CASE(StrictEq)
                : CASE(StrictNeq)
                :
            {
                SAVE();
                bool eq = strictEqual(C, RKB, RKC);
                RELOAD();
                replace(C, R[ins.a()], makeBool(ins.op() == Op::StrictEq ? eq : !eq));
                NEXT();
            }
            CASE(Cmp3)
                :
            {
                SAVE();
                int cmp = compareValues(C, RKB, RKC);
                RELOAD();
                replace(C, R[ins.a()], makeInt(cmp == 2 ? 1 : cmp));
                NEXT();
            }
            CASE(Jump)
                : pc += ins.jump();
            NEXT();
// A test: the Jump after it is taken when the comparison's result equals operand A.
#define TEST(OPNAME, LEFT, RIGHT, EXPR, CMPEXPR)          \
    {                                                     \
        const Value& l = LEFT;                            \
        const Value& r = RIGHT;                           \
        COMPARISON(EXPR, CMPEXPR)                         \
        pc += res == (ins.a() != 0) ? 1 + pc->jump() : 1; \
        NEXT();                                           \
    }
            FORMS(TEST, TestLt, x < y, cmp == -1)
            FORMS(TEST, TestLte, x <= y, cmp == -1 || cmp == 0)
            FORMS(TEST, TestGt, x > y, cmp == 1)
            FORMS(TEST, TestGte, x >= y, cmp == 1 || cmp == 0)
            FORMS(TEST, TestEq, x == y, cmp == 0)
            FORMS(TEST, TestNeq, x != y, cmp != 0)
#undef TEST
#undef FORMS

// A counted loop's step: ++R[A] as Inc does it, then the test of R[A] against RK[B]; the Jump
// after it (back to the loop's top) is taken while the test holds.
#define COUNT(OPNAME, EXPR, CMPEXPR)                                      \
    CASE(OPNAME)                                                          \
        :                                                                 \
    {                                                                     \
        Value& v = R[ins.a()];                                            \
        const Value& lim = RKB;                                           \
        if (v.type == SGS_VT_INT && lim.type == SGS_VT_INT) [[likely]] {  \
            int64_t x = int64_t(uint64_t(v.data.I) + 1), y = lim.data.I;  \
            v.data.I = x;                                                 \
            pc += EXPR ? 1 + pc->jump() : 1;                              \
            NEXT();                                                       \
        }                                                                 \
        if (v.type == SGS_VT_INT)                                         \
            v.data.I = int64_t(uint64_t(v.data.I) + 1);                   \
        else if (v.type == SGS_VT_REAL)                                   \
            v.data.R += 1;                                                \
        else {                                                            \
            SAVE();                                                       \
            msg(C, SGS_ERROR, "Cannot increment non-numeric variables!"); \
            RELOAD();                                                     \
            release(C, R[ins.a()]);                                       \
        }                                                                 \
        const Value& l = R[ins.a()];                                      \
        const Value& r = RKB;                                             \
        COMPARISON(EXPR, CMPEXPR)                                         \
        pc += res ? 1 + pc->jump() : 1;                                   \
        NEXT();                                                           \
    }
            COUNT(CountLt, x < y, cmp == -1)
            COUNT(CountLte, x <= y, cmp == -1 || cmp == 0)
#undef COUNT
#undef COMPARISON
            CASE(JumpIfTrue)
                : CASE(JumpIfFalse)
                :
            {
                SAVE();
                bool t = fastTruth(C, R[ins.a()]);
                RELOAD();
                if (t == (ins.op() == Op::JumpIfTrue))
                    pc += ins.jump();
                NEXT();
            }
// The slow path of a property or index read: any object, key and metamethod.
#define GET_SLOW(PROP)                            \
    do {                                          \
        SAVE();                                   \
        Value out;                                \
        Value objCopy = obj, keyCopy = key;       \
        acquire(objCopy);                         \
        acquire(keyCopy);                         \
        getIndex(C, objCopy, keyCopy, out, PROP); \
        release(C, objCopy);                      \
        release(C, keyCopy);                      \
        RELOAD();                                 \
        replace(C, R[ins.a()], out);              \
        NEXT();                                   \
    } while (0)
            CASE(GetProp)
                :
            {
                const Value& obj = R[ins.b()];
                const Value& key = RKC;
                if (obj.type == SGS_VT_OBJECT && key.type == SGS_VT_STRING) {
                    sgs_VarObj* o = obj.data.O;
                    if (o->iface == &DictIface) {
                        if (const Value* v = dictRead(C, o, key.data.S, HINT)) [[likely]] {
                            assign(C, R[ins.a()], *v);
                            NEXT();
                        }
                    } else if (o->iface == &ArrayIface) {
                        if (key.data.S == engineOf(C).sSize) {
                            replace(C, R[ins.a()], makeInt(int64_t(arrayOf(o).size())));
                            NEXT();
                        }
                        if (o->metaobj == engineOf(C).arrayMeta && !o->mm_enable) {
                            // array methods live in the array meta-object (no name there is an array
                            // property)
                            HashTable& t = tableOf(engineOf(C).arrayMeta);
                            const int32_t i = cachedFind(t, key.data.S, HINT);
                            if (i >= 0) {
                                assign(C, R[ins.a()], t.entry(i).value);
                                NEXT();
                            }
                        }
                    }
                } else if (obj.type == SGS_VT_STRING && key.type == SGS_VT_STRING
                    && key.data.S == engineOf(C).sLength) {
                    replace(C, R[ins.a()], makeInt(obj.data.S->size));
                    NEXT();
                }
                GET_SLOW(true);
            }
            CASE(GetIndex)
                :
            {
                const Value& obj = R[ins.b()];
                const Value& key = RKC;
                if (obj.type == SGS_VT_OBJECT) {
                    sgs_VarObj* o = obj.data.O;
                    if (o->iface == &ArrayIface && key.type == SGS_VT_INT) {
                        ValueArray& arr = arrayOf(o);
                        if (uint64_t(key.data.I) < arr.size()) [[likely]] {
                            assign(C, R[ins.a()], arr[size_t(key.data.I)]);
                            NEXT();
                        }
                    } else if (o->iface == &DictIface && key.type == SGS_VT_STRING) {
                        if (const Value* v = dictRead(C, o, key.data.S, HINT)) [[likely]] {
                            assign(C, R[ins.a()], *v);
                            NEXT();
                        }
                    }
                }
                GET_SLOW(false);
            }
#undef GET_SLOW
            CASE(SetProp)
                : CASE(SetIndex)
                :
            {
                const Value& obj = R[ins.a()];
                const Value& key = RKB;
                const Value& val = RKC;
                if (obj.type == SGS_VT_OBJECT) {
                    sgs_VarObj* o = obj.data.O;
                    if (o->iface == &DictIface && key.type == SGS_VT_STRING) {
                        HashTable& t = tableOf(o);
                        const bool routed = o->metaobj && o->mm_enable;
                        if (!routed || noIndexRouting(C, o, 1)) {
                            const int32_t i = cachedFind(t, key.data.S, HINT);
                            SAVE();
                            if (i >= 0) {
                                assign(C, t.entry(i).value, val);
                            } else {
                                t.set(C, key, val);
                            }
                            RELOAD();
                            NEXT();
                        }
                    }
                    if (o->iface == &ArrayIface && key.type == SGS_VT_INT && ins.op() == Op::SetIndex
                        && !o->mm_enable) {
                        ValueArray& arr = arrayOf(o);
                        if (uint64_t(key.data.I) < arr.size()) [[likely]] {
                            SAVE();
                            assign(C, arr[size_t(key.data.I)], val);
                            RELOAD();
                            NEXT();
                        }
                    }
                }
                SAVE();
                Value copies[3] = {obj, key, val};
                for (Value& v : copies)
                    acquire(v);
                setIndex(C, copies[0], copies[1], copies[2], ins.op() == Op::SetProp);
                if (ins.flags() & FLAG_REREAD) {
                    // loaded code reads the key back (a compound assignment's value, unused): on
                    // anything but a plain container the read may run code or warn
                    Value out;
                    getIndex(C, copies[0], copies[1], out, ins.op() == Op::SetProp);
                    release(C, out);
                }
                for (Value& v : copies)
                    release(C, v);
                RELOAD();
                NEXT();
            }
            CASE(Call)
                :
            {
                SAVE();
                const bool hasThis = (ins.flags() & FLAG_THIS) != 0;
                const Value& fn = R[ins.a()];
                {
                    sgs_VarObj* closure;
                    sgs_iFunc* f = scriptFunction(fn, closure);
                    if (f && hasThis && int(ins.b()) <= f->inPlaceArgs
                        && C->frames.size() < size_t(MAX_CALL_DEPTH)
                        && ((ins.flags() & FLAG_CLEAN_ABOVE)
                            || (ins.scan() ? noRefsIn(R + ins.a() + 2 + ins.b(), ins.scan())
                                           : noRefsAbove(C, size_t(fr->base + ins.a() + 1), ins.b(),
                                               size_t(fr->refEnd))))) [[likely]] {
                        // in place: the callee never writes its `this` and parameters, which stay the
                        // caller's registers, and nothing above them needs keeping
                        const int32_t callee = fr->base + ins.a();
                        const int errsup = fr->errsup;
                        openWindow(C, size_t(callee + 1), ins.b(), f, size_t(fr->refEnd));
                        pushFrame(C, f, closure, callee, ins.b(), ins.expect(), errsup, fr->refEnd);
                        LOAD_FRAME();
                        ENTERED();
                        NEXT();
                    }
                }
                if (fn.type == SGS_VT_CFUNC && fn.data.C == engineOf(C).coreMethods.arrayPush && hasThis
                    && isArray(R[ins.a() + 1])) {
                    // arr.push(v...) without a native frame: append, the result is the array; the
                    // call's registers keep their values, as after any call
                    ValueArray& arr = arrayOf(R[ins.a() + 1].data.O);
                    reserveForInsert(arr, size_t(ins.b()));
                    for (int i = 0; i < ins.b(); ++i) {
                        acquire(R[ins.a() + 2 + i]);
                        arr.push_back(R[ins.a() + 2 + i]);
                    }
                    if (ins.expect() >= 1) {
                        assign(C, R[ins.a()], R[ins.a() + 1]);
                        for (int i = 1; i < ins.expect(); ++i)
                            release(C, R[ins.a() + i]);
                    }
                    NEXT();
                }
            }
        L_CallCopy : {
            // Call passes its arguments after a `this` slot, CallPlain right after the callee
            const bool plain = ins.op() == Op::CallPlain;
            const bool hasThis = !plain && (ins.flags() & FLAG_THIS) != 0;
            const int callArgs = ins.a() + (plain ? 1 : 2);
            // the call runs on copies at the frame's end; results come back to R[A]
            const int32_t callee = fr->base + int32_t(fr->func->numRegs);
            copyCall(C, fr->base, fr->refEnd, size_t(callee), ins.a(), callArgs, ins.b(), hasThis);
            {
                // a script callee given at most its named parameters: its frame opens here, as
                // beginCall would open it
                sgs_VarObj* closure;
                sgs_iFunc* f = scriptFunction(C->stack[size_t(callee)], closure);
                if (f && ins.b() <= f->numArgs && C->frames.size() < size_t(MAX_CALL_DEPTH)
                    && engineOf(C).runDepth <= MAX_CALL_DEPTH) [[likely]] {
                    const int errsup = fr->errsup;
                    openWindow(C, size_t(callee + 1), ins.b(), f);
                    pushFrame(C, f, closure, callee, ins.b(), ins.expect(), errsup, fr->refEnd).keepEnd
                        = callee;
                    LOAD_FRAME();
                    ENTERED();
                    NEXT();
                }
            }
            if (beginCall(C, callee, ins.b(), hasThis, ins.expect())) {
                C->frames.back().keepEnd = callee;
                LOAD_FRAME();
                SWITCH_IF_HOOKED();
                NEXT();
            }
            fr = &C->frames.back();
            if (fr->paused) {
                // a native (yield) suspended this frame: leave its values for whoever resumes
                fr->resultReg = ins.a();
                fr->resultCount = ins.expect();
                return false;
            }
            if (size_t need = size_t(fr->base) + fr->func->numRegs; C->stack.size() < need)
                C->stack.resize(need);
            // the native's results, at the callee's slot, move to the call's registers
            for (int i = 0; i < ins.expect(); ++i) {
                Value* s = C->stack.data();
                Value v = s[size_t(callee + i)];
                s[size_t(callee + i)] = makeNull();
                Value old = s[size_t(fr->base + ins.a() + i)];
                s[size_t(fr->base + ins.a() + i)] = v;
                release(C, old);
            }
            RELOAD();
            SWITCH_IF_HOOKED();
            NEXT();
        }
            CASE(Return)
                :
            {
                HOOK(SGS_HOOK_EXIT);
                int32_t target = fr->retTarget;
                int expect = fr->expect;
                int count;
                // a run starts with an entry frame, so any other frame returns to a script caller
                if (expect >= 0 && !fr->entry) [[likely]] {
                    // results into the registers of the caller's call (its pc is past it), the
                    // callee's copies at the caller's end released; the window stays allocated
                    const Frame& caller = fr[-1];
                    // a native call inside the callee may have cut the stack below the caller's
                    // registers (which end at or below its refEnd), which receive the results
                    if (C->stack.size() < size_t(caller.refEnd)) [[unlikely]]
                        C->stack.resize(size_t(caller.refEnd));
                    // called in place (the window starts inside the caller): the callee, `this` and
                    // the arguments, the caller's registers, stay where no result goes (a result
                    // read from one is copied); called on copies at the caller's end (keepEnd is
                    // the callee's slot): the results go to the call's registers (the caller's pc
                    // is past the call)
                    size_t keepEnd = size_t(fr->keepEnd);
                    if (keepEnd == size_t(target)) [[unlikely]]
                        target = caller.base + int32_t(caller.pc[-1].a);
                    size_t src = size_t(fr->base + ins.a());
                    size_t end = size_t(fr->base) + fr->func->numRegs;
                    if (expect == 1 && ins.b() >= 1) [[likely]] {
                        // one result: a single move (a result read from a kept slot is copied)
                        Value* s = C->stack.data();
                        Value old = s[target];
                        s[target] = s[src];
                        if (src < keepEnd) [[unlikely]]
                            acquire(s[src]);
                        else
                            s[src] = makeNull();
                        release(C, old);
                    } else {
                        const size_t paramsEnd = keepEnd;
                        keepEnd = std::max(keepEnd, size_t(target + expect));
                        for (int i = 0; i < expect; ++i) {
                            size_t d = size_t(target + i);
                            Value old = C->stack[d];
                            if (i < ins.b()) {
                                C->stack[d] = C->stack[src + size_t(i)];
                                if (src + size_t(i) < paramsEnd)
                                    acquire(C->stack[d]);
                                else
                                    C->stack[src + size_t(i)] = makeNull();
                            } else {
                                C->stack[d] = makeNull();
                            }
                            release(C, old);
                        }
                    }
                    // releasing may run destructors, which leave the stack no shorter
                    releaseRefs(C, keepEnd, end);
                    count = expect;
                    // the record found again: those destructors may have grown (and moved) the records
                    for (Value& v : C->frames.back().extraArgs)
                        release(C, v);
                    C->frames.pop_back();
                    LOAD_FRAME();
                    SWITCH_IF_HOOKED();
                    NEXT();
                }
                count = placeResults(C, target, fr->base + ins.a(), ins.b(), expect);
                for (Value& v : fr->extraArgs)
                    release(C, v);
                C->frames.pop_back();
                if (C->frames.size() <= entryDepth) {
                    C->numRetVals = count;
                    return false;
                }
                fr = &C->frames.back();
                if (size_t need = size_t(fr->base) + fr->func->numRegs; C->stack.size() < need)
                    C->stack.resize(need);
                LOAD_FRAME();
                SWITCH_IF_HOOKED();
                NEXT();
            }
            CASE(MakeClosure)
                :
            {
                sgs_VarObj* cl = newClosure(C, K[ins.b()], ins.c(), false);
                ClosureData& cd = closureOf(cl);
                for (int i = 0; i < ins.c(); ++i) {
                    const Instr cap = *pc++;
                    Cell* cell = nullptr;
                    if (cap.a == 0 && R[cap.b].type == VT_CELL)
                        cell = cellOf(R[cap.b]);
                    else if (cap.a == 1 && fr->closure && cap.b < closureOf(fr->closure).count)
                        cell = closureOf(fr->closure).cells()[cap.b];
                    if (cell)
                        ++cell->refcount;
                    else
                        cell = newCell(makeNull());
                    cd.cells()[i] = cell;
                }
                replace(C, R[ins.a()], makeObj(cl));
                NEXT();
            }
            CASE(Capture)
                : NEXT();
            CASE(MakeArray)
                : replace(C, R[ins.a()], makeObj(newArray(C, R + ins.b(), ins.c())));
            NEXT();
            CASE(MakeDict)
                : CASE(MakeMap)
                :
            {
                SAVE();
                Value d = makeDictFrom(C, R + ins.b(), ins.c(), ins.op() == Op::MakeMap);
                RELOAD();
                replace(C, R[ins.a()], d);
                NEXT();
            }
            CASE(IterInit)
                :
            {
                SAVE();
                sgs_VarObj* it = newIterator(C, R[ins.b()]);
                RELOAD();
                replace(C, R[ins.a()], it ? makeObj(it) : makeNull());
                NEXT();
            }
            CASE(IterNext)
                :
            {
                Value& itv = R[ins.a()];
                if (itv.type == SGS_VT_OBJECT
                    && (itv.data.O->iface == &ArrayIterIface || itv.data.O->iface == &DictIterIface)) {
                    IterData& d = *static_cast<IterData*>(itv.data.O->data);
                    int32_t now = d.source->iface == &ArrayIface ? int32_t(arrayOf(d.source).size())
                                                                 : tableOf(d.source).size();
                    if (now == d.size) [[likely]] {
                        if (++d.pos >= d.size)
                            pc += ins.jump();
                        NEXT();
                    }
                }
                bool more;
                SAVE();
                iterStep(C, itv, more);
                RELOAD();
                if (!more)
                    pc += ins.jump();
                NEXT();
            }
            CASE(IterKey)
                : CASE(IterValue)
                :
            {
                Value& itv = R[ins.b()];
                if (itv.type == SGS_VT_OBJECT && itv.data.O->iface == &ArrayIterIface) {
                    IterData& d = *static_cast<IterData*>(itv.data.O->data);
                    int32_t pos = d.pos;
                    sgs_VarObj* src = d.source;
                    ValueArray& arr = arrayOf(src);
                    if (ins.op() == Op::IterKey)
                        replace(C, R[ins.a()], makeInt(pos));
                    else if (size_t(pos) < arr.size())
                        assign(C, R[ins.a()], arr[size_t(pos)]);
                    NEXT();
                }
                if (itv.type == SGS_VT_OBJECT && itv.data.O->iface == &DictIterIface) {
                    IterData& d = *static_cast<IterData*>(itv.data.O->data);
                    HashTable& t = tableOf(d.source);
                    if (d.pos >= 0 && d.pos < t.size()) {
                        assign(C, R[ins.a()],
                            ins.op() == Op::IterKey ? t.entry(d.pos).key : t.entry(d.pos).value);
                        NEXT();
                    }
                }
                SAVE();
                Value v = iterData(C, itv, ins.op() == Op::IterKey ? SGS_GETNEXT_KEY : SGS_GETNEXT_VALUE);
                RELOAD();
                replace(C, R[ins.a()], v);
                NEXT();
            }
            CASE(ClassNew)
                :
            {
                if (RKB.type != SGS_VT_STRING) [[unlikely]] { // loaded code may name it so
                    release(C, R[ins.a()]);
                    NEXT();
                }
                SAVE();
                Value cls = makeClass(C, RKB, RKC);
                RELOAD();
                replace(C, R[ins.a()], cls);
                NEXT();
            }
            CASE(RegSymbol)
                : SAVE();
            sgs_RegSymbol(C, "", K[ins.a()].data.S->bytes(), R[ins.b()]);
            RELOAD();
            NEXT();
            CASE(Builtin)
                :
            {
                Value v = makeNull();
                switch (BuiltinName(ins.b())) {
                case BuiltinName::Globals: v = makeObj(C->globals); break;
                case BuiltinName::Registry: v = makeObj(engineOf(C).registry); break;
                case BuiltinName::Function:
                    v = fr->closure ? makeObj(fr->closure) : makeFunc(fr->func);
                    break;
                case BuiltinName::Thread: v = makeThread(C); break;
                default: {
                    static const char* const names[] = {"_G", "_R", "_F", "_T"};
                    SAVE();
                    msg(C, SGS_WARNING, "cannot change %s", names[(ins.b() - BUILTIN_ASSIGN) & 3]);
                    RELOAD();
                    break;
                }
                }
                assign(C, R[ins.a()], v);
                NEXT();
            }
            CASE(SetEnv)
                :
            {
                const Value& v = R[ins.a()];
                if (isTable(v)) {
                    ++v.data.O->refcount;
                    Value old = makeObj(C->globals);
                    C->globals = v.data.O;
                    release(C, old);
                } else {
                    SAVE();
                    msg(C, SGS_ERROR, "_G only accepts 'map'/'dict' values");
                    RELOAD();
                }
                NEXT();
            }
            CASE(ErrSupInc)
                : ++fr->errsup;
            NEXT();
            CASE(ErrSupDec)
                : --fr->errsup;
            NEXT();
            CASE(WaitReset)
                : C->waitTimer
                = 0;
            NEXT();
            CASE(GetGlobalNamed)
                : SAVE();
            getGlobalNamed(C, size_t(fr->base) + ins.a(), size_t(fr->base) + ins.b());
            RELOAD();
            NEXT();
            CASE(SetGlobalNamed)
                : SAVE();
            setGlobalNamed(C, size_t(fr->base) + ins.a(), RKB);
            RELOAD();
            NEXT();
            CASE(RegSymbolNamed)
                : SAVE();
            regSymbolNamed(C, size_t(fr->base) + ins.a(), size_t(fr->base) + ins.b());
            RELOAD();
            NEXT();
            CASE(CallPlain)
                :
            {
                {
                    sgs_VarObj* closure;
                    sgs_iFunc* f = scriptFunction(R[ins.a()], closure);
                    if (f && int(ins.b()) <= f->plainInPlaceArgs && C->frames.size() < size_t(MAX_CALL_DEPTH)
                        && ((ins.flags() & FLAG_CLEAN_ABOVE)
                            || (ins.scan() ? noRefsIn(R + ins.a() + 1 + ins.b(), ins.scan())
                                           : noRefsAbove(C, size_t(fr->base + ins.a()), ins.b(),
                                               size_t(fr->refEnd))))) [[likely]] {
                        // in place, as a call with `this`: the callee slot is the `this` register of a
                        // callee that never reads it
                        SAVE();
                        const int32_t base = fr->base + ins.a();
                        const int errsup = fr->errsup;
                        openWindow(C, size_t(base), ins.b(), f, size_t(fr->refEnd));
                        pushFrame(C, f, closure, base - 1, ins.b(), ins.expect(), errsup, fr->refEnd)
                            .retTarget
                            = base;
                        LOAD_FRAME();
                        ENTERED();
                        NEXT();
                    }
                }
                SAVE();
                goto L_CallCopy;
            }
            CASE(JumpIfNull)
                : if (R[ins.a()].type == SGS_VT_NULL) pc += ins.jump();
            NEXT();
            CASE(NumForPrep)
                : SAVE();
            if (numForPrep(C, size_t(fr->base) + ins.a(), ins.flags() & FLAG_REAL))
                pc += ins.jump();
            RELOAD();
            NEXT();
            CASE(NumForStep)
                :
            {
                Value* v = R + ins.a();
                if (v[1].type == SGS_VT_INT && v[2].type == SGS_VT_INT && v[3].type == SGS_VT_INT
                    && v[0].type == SGS_VT_INT) [[likely]] {
                    const int64_t cur = int64_t(uint64_t(v[1].data.I) + uint64_t(v[3].data.I));
                    v[1].data.I = cur;
                    v[0].data.I = cur;
                    if (v[3].data.I >= 0 ? v[2].data.I > cur : v[2].data.I < cur)
                        pc += ins.jump();
                    NEXT();
                }
                SAVE();
                if (numForStep(C, size_t(fr->base) + ins.a(), ins.flags() & FLAG_REAL))
                    pc += ins.jump();
                RELOAD();
                NEXT();
            }
            CASE(ArrPush)
                :
            {
                const Value& arr = R[ins.a()];
                if (isArray(arr)) {
                    const Value& v = RKB;
                    acquire(v);
                    arrayOf(arr.data.O).push_back(v);
                }
                NEXT();
            }
            CASE(MakeArrayCap)
                :
            {
                sgs_VarObj* arr = newArray(C, nullptr, 0);
                arrayOf(arr).reserve(ins.b());
                replace(C, R[ins.a()], makeObj(arr));
                NEXT();
            }
            CASE(NewCall)
                : SAVE();
            newCall(C, size_t(fr->base) + ins.a(), size_t(fr->base) + ins.b());
            RELOAD();
            NEXT();
            CASE(WaitDoneIf)
                : CASE(WaitNotDoneIf)
                : SAVE();
            waitDoneIfStep(C, size_t(fr->base) + ins.a(), RKB, ins.op() == Op::WaitDoneIf);
            RELOAD();
            NEXT();
            CASE(AbortIf)
                : SAVE();
            abortIfStep(C, size_t(fr->base), ins.a(), pc, ins.b());
            RELOAD();
            pc += ins.b();
            NEXT();
            CASE(YieldIfNot)
                : SAVE();
            if (yieldIfNotStep(C, size_t(fr->base) + ins.a())) {
                RELOAD();
                suspendWaiting(C, *fr, pc + ins.jump());
                return false;
            }
            RELOAD();
            NEXT();
        }
    }
abort:
    // unwind every script frame of this run; the caller sees no results
    {
        int32_t target = C->frames[entryDepth].retTarget;
        int expect = C->frames[entryDepth].expect;
        while (C->frames.size() > entryDepth) {
            runHook(C, SGS_HOOK_EXIT);
            for (Value& v : C->frames.back().extraArgs)
                release(C, v);
            C->frames.pop_back();
        }
        C->aborting = C->frames.size() > C->abortDepth;
        C->lastAborted = true;
        C->numRetVals = placeResults(C, target, int32_t(C->stack.size()), 0, expect);
    }
    return false;
#undef CASE
#undef DISPATCH
#undef NEXT
#undef HOOK
#undef ENTERED
#undef SWITCH_IF_HOOKED
#undef LOAD_FRAME
#undef SAVE
#undef RELOAD
#undef RKB
#undef RKC
#undef HINT
}

} // namespace

void execute(sgs_Context* C, size_t entryDepth)
{
    while (C->hookFunc ? run<true>(C, entryDepth) : run<false>(C, entryDepth)) { }
}

} // namespace Brivell::sgs
