// The instruction set, written once: it drives the enum, the disassembler names and the loader's
// operand checks. All code comes from the translation of stock records (StockTranslate.cpp).
//
// Encoding (64 bits): | C:16 | B:16 | A:16 | flags:8 | op:8 |
//   flags bit 0: B names a constant, bit 1: C names a constant, bit 2: call with `this`.
//   Jumps keep a signed 32-bit offset (relative to the next instruction) in B (low) and C (high).
//   Operands marked "rk" are a register or, with the flag, a constant.
#pragma once

#include <cstdint>

namespace Brivell::sgs {

// clang-format off
// X(name, operand kinds "ABC": r register, k constant, c rk, n number, j jump, - unused)
#define SGS_OPCODES(X)                                                                    \
    X(Nop, "---")          /* nothing */                                                   \
    X(Move, "rc-")         /* R[A] = RK[B] */                                             \
    X(LoadNull, "r--")     /* R[A] = null */                                               \
    X(GetGlobal, "rk-")    /* R[A] = _G[K[B]] */                                           \
    X(SetGlobal, "kc-")    /* _G[K[A]] = RK[B] */                                          \
    X(MakeCell, "r--")     /* R[A] = new cell holding R[A] */                              \
    X(GetCell, "rr-")      /* R[A] = cell R[B] */                                          \
    X(SetCell, "rc-")      /* cell R[A] = RK[B] */                                         \
    X(GetClosure, "rn-")   /* R[A] = closure cell B */                                     \
    X(SetClosure, "nc-")   /* closure cell A = RK[B] */                                    \
    X(Add, "rcc") X(Sub, "rcc") X(Mul, "rcc") X(Div, "rcc") X(Mod, "rcc")                 \
    /* the same on two registers (RR) or a register and a constant (RK) */                 \
    X(AddRR, "rrr") X(SubRR, "rrr") X(MulRR, "rrr") X(DivRR, "rrr") X(ModRR, "rrr")       \
    X(AddRK, "rrk") X(SubRK, "rrk") X(MulRK, "rrk") X(DivRK, "rrk") X(ModRK, "rrk")       \
    X(BitAnd, "rcc") X(BitOr, "rcc") X(BitXor, "rcc") X(Shl, "rcc") X(Shr, "rcc")         \
    X(Concat, "rrn")       /* R[A] = R[B] $ ... $ R[B+C-1] */                              \
    X(Negate, "rc-") X(Not, "rc-") X(BitNot, "rc-")                                        \
    X(Inc, "rc-") X(Dec, "rc-")                                                            \
    X(Eq, "rcc") X(Neq, "rcc") X(StrictEq, "rcc") X(StrictNeq, "rcc")                      \
    X(Lt, "rcc") X(Lte, "rcc") X(Gt, "rcc") X(Gte, "rcc") X(Cmp3, "rcc")                   \
    X(Jump, "-j-")         /* pc += off */                                                 \
    /* tests: when (RK[B] <op> RK[C]) == A (0 or 1), take the Jump after; else step over it */ \
    X(TestLt, "ncc") X(TestLte, "ncc") X(TestGt, "ncc") X(TestGte, "ncc")                  \
    X(TestEq, "ncc") X(TestNeq, "ncc")                                                     \
    X(TestLtRR, "nrr") X(TestLteRR, "nrr") X(TestGtRR, "nrr") X(TestGteRR, "nrr")          \
    X(TestEqRR, "nrr") X(TestNeqRR, "nrr")                                                 \
    X(TestLtRK, "nrk") X(TestLteRK, "nrk") X(TestGtRK, "nrk") X(TestGteRK, "nrk")          \
    X(TestEqRK, "nrk") X(TestNeqRK, "nrk")                                                 \
    /* counted loops: ++R[A]; when R[A] < / <= RK[B], take the Jump after */               \
    X(CountLt, "rc-") X(CountLte, "rc-")                                                   \
    X(JumpIfTrue, "rj-") X(JumpIfFalse, "rj-")                                             \
    X(GetProp, "rrc") X(GetIndex, "rrc")   /* R[A] = R[B].RK[C] / R[B][RK[C]] */           \
    X(SetProp, "rcc") X(SetIndex, "rcc")   /* R[A].RK[B] = RK[C] */                        \
    X(Call, "rnn")         /* R[A](this R[A+1], B args from R[A+2]); C results to R[A] */  \
    X(Return, "rn-")       /* return B values from R[A] */                                 \
    X(MakeClosure, "rkn")  /* R[A] = closure of K[B] with C captures (Capture follows) */  \
    X(Capture, "nn-")      /* A = 0: cell register B, A = 1: own closure cell B */         \
    X(MakeArray, "rrn") X(MakeDict, "rrn") X(MakeMap, "rrn")                               \
    X(IterInit, "rr-")     /* R[A] = iterator of R[B] */                                   \
    X(IterNext, "rj-")     /* advance R[A]; at the end pc += off */                        \
    X(IterKey, "rr-") X(IterValue, "rr-")                                                  \
    X(ClassNew, "rcc")     /* R[A] = class RK[B] (base name RK[C] or null) */              \
    X(RegSymbol, "kr-")    /* symbol K[A] = R[B] */                                        \
    X(Builtin, "rn-")      /* R[A] = builtin B (a BuiltinName; + BUILTIN_ASSIGN: warn) */ \
    X(SetEnv, "r--")       /* _G = R[A] */                                                 \
    X(ErrSupInc, "---") X(ErrSupDec, "---")                                                \
    X(WaitReset, "---")    /* outermost sync/race starts: the context's wait timer = 0 */  \
    /* the forms only code loaded from compiled chunks uses */                             \
    X(CallPlain, "rnn")    /* Call without a `this` slot: B args from R[A+1] */            \
    X(JumpIfNull, "rj-")                                                                   \
    X(NumForPrep, "rj-")   /* R[A+1..A+3] to numbers; R[A] = R[A+1]; pc += off if empty */ \
    X(NumForStep, "rj-")   /* R[A+1] += R[A+3]; R[A] = R[A+1]; pc += off while inside */   \
    X(ArrPush, "rc-")      /* R[A].push(RK[B]) when R[A] is an array */                    \
    X(MakeArrayCap, "rn-") /* R[A] = new empty array with room for B items */              \
    X(NewCall, "rr-")      /* R[A] = new R[A](R[A+1..B]) */                                \
    X(WaitDoneIf, "rc-")   /* R[A] = true when RK[B] is finished */                        \
    X(WaitNotDoneIf, "rc-") /* R[A] = false when RK[B] is not finished */                  \
    X(AbortIf, "rn-")      /* R[A] true: abort the threads among B registers (Captures) */ \
    X(YieldIfNot, "rj-")   /* R[A] false: suspend, resuming at pc + off */            \
    /* globals and symbols named by a register (constants past the 8-bit operand field) */ \
    X(GetGlobalNamed, "rr-") /* R[A] = global named R[B] */                               \
    X(SetGlobalNamed, "rc-") /* global named R[A] = RK[B] */                              \
    X(RegSymbolNamed, "rr-") /* symbol R[A] = R[B] */
// clang-format on

enum class Op : uint8_t {
#define X(name, kinds) name,
    SGS_OPCODES(X)
#undef X
        Count
};

constexpr uint8_t FLAG_BK = 1;
constexpr uint8_t FLAG_CK = 2;
constexpr uint8_t FLAG_THIS = 4;
// NumForPrep / NumForStep: the loop counts in reals.
constexpr uint8_t FLAG_REAL = 16;
// SetProp / SetIndex: the key is read back and the value dropped (needed only where the write ran
// code: a write to a plain dict or array reads back what it wrote).
constexpr uint8_t FLAG_REREAD = 32;
// Call / CallPlain: no register above the call's last one can hold an object, so a script callee
// that keeps its parameters may run in place over them (nothing the caller holds is lost).
constexpr uint8_t FLAG_CLEAN_ABOVE = 64;
// Call / CallPlain operand C: the results wanted in its low byte; in its high byte, when not
// clean above, how many registers above the call's last one may hold an object (0: unknown, all of
// the frame's), the ones to check before running in place.
constexpr int CALL_SCAN_SHIFT = 8;

// A test (TestLt ... TestNeqRK) or counted step (CountLt, CountLte): its Jump follows it.
constexpr bool takesJumpAfter(Op op) { return op >= Op::TestLt && op <= Op::CountLte; }
constexpr bool isTest(Op op) { return op >= Op::TestLt && op <= Op::TestNeqRK; }

// The opcode of arithmetic or a test whose left operand is a register, for a right operand that is a
// register or (`constant`) a constant; other opcodes stay as they are.
constexpr Op operandForm(Op op, bool constant)
{
    switch (op) {
    case Op::Add: return constant ? Op::AddRK : Op::AddRR;
    case Op::Sub: return constant ? Op::SubRK : Op::SubRR;
    case Op::Mul: return constant ? Op::MulRK : Op::MulRR;
    case Op::Div: return constant ? Op::DivRK : Op::DivRR;
    case Op::Mod: return constant ? Op::ModRK : Op::ModRR;
    case Op::TestLt: return constant ? Op::TestLtRK : Op::TestLtRR;
    case Op::TestLte: return constant ? Op::TestLteRK : Op::TestLteRR;
    case Op::TestGt: return constant ? Op::TestGtRK : Op::TestGtRR;
    case Op::TestGte: return constant ? Op::TestGteRK : Op::TestGteRR;
    case Op::TestEq: return constant ? Op::TestEqRK : Op::TestEqRR;
    case Op::TestNeq: return constant ? Op::TestNeqRK : Op::TestNeqRR;
    default: return op;
    }
}

// Operand B of Builtin: the name read; BUILTIN_ASSIGN + a name reports an assignment to it.
enum class BuiltinName : uint16_t { Globals, Registry, Function, Thread, Count }; // _G _R _F _T
constexpr uint16_t BUILTIN_ASSIGN = uint16_t(BuiltinName::Count);

struct Instr {
    Op op;
    uint8_t flags;
    uint16_t a;
    uint16_t b;
    uint16_t c;
    int32_t jump() const { return int32_t(uint32_t(b) | (uint32_t(c) << 16)); }
    void setJump(int32_t off)
    {
        b = uint16_t(uint32_t(off) & 0xffff);
        c = uint16_t(uint32_t(off) >> 16);
    }
};
static_assert(sizeof(Instr) == 8, "instructions stay one word");

const char* opName(Op op);
const char* opOperandKinds(Op op);

} // namespace Brivell::sgs
