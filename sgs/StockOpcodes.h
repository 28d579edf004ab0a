// The instruction words of the stock compiled-chunk format: 32 bits, op:6 A:8 B:9 C:9 (E = A | B<<8
// for jumps and constant indices).
#pragma once

#include <cstdint>

namespace Brivell::sgs {

enum class StockOp : uint8_t {
    Nop,
    Push,
    Int,
    Ret1,
    RetN,
    Jump,
    JmpT,
    JmpF,
    JmpN,
    Call,
    ForPrep,
    ForLoad,
    ForJump,
    NForPrep,
    NForJump,
    LoadConst,
    GetVar,
    SetVar,
    GetProp,
    SetProp,
    GetIndex,
    SetIndex,
    ArrPush,
    ClsrInfo,
    MakeClsr,
    GetClsr,
    SetClsr,
    Set,
    MConcat,
    Negate,
    BoolInv,
    Invert,
    Inc,
    Dec,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    And,
    Or,
    Xor,
    Lsh,
    Rsh,
    SEq,
    SNeq,
    Eq,
    Neq,
    Lt,
    Gte,
    Gt,
    Lte,
    RawCmp,
    Array,
    Dict,
    Map,
    Class,
    New,
    RSym,
    CoTrT,
    CoTrF,
    CoAbort,
    YldJmp,
    Count
};

// A 9-bit B or C field with this bit names constant (field & 0xff), else a register.
constexpr uint32_t STOCK_CONST_BIT = 0x100;
// CALL: B carries it for a method call (the slot after the callee is `this`).
constexpr uint32_t STOCK_METHOD_BIT = 0x100;
// FORLOAD: a key or value field of this value or more stores nothing.
constexpr uint32_t STOCK_NO_TARGET = 0x100;

struct StockWord {
    uint32_t w;
    uint32_t op() const { return w & 0x3f; }
    uint32_t a() const { return (w >> 6) & 0xff; }
    uint32_t b() const { return (w >> 14) & 0x1ff; }
    uint32_t c() const { return (w >> 23) & 0x1ff; }
    uint32_t e() const { return (w >> 6) & 0x1ffff; }
    // A jump: the low 16 bits of E, signed, relative to the next instruction.
    int32_t offset() const { return int16_t(uint16_t(e() & 0xffff)); }
};

} // namespace Brivell::sgs
