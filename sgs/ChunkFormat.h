// The compiled-chunk format that other engines load: a 14-byte header, then function records of
// 32-bit instructions. The numbering and the field layout are fixed by that format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Brivell::sgs::chunk {

// clang-format off
enum class Op : uint8_t {
    Nop, Push, Int, Ret1, RetN, Jump, Jmpt, Jmpf, Jmpn, Call, ForPrep, ForLoad, ForJump, NForPrep,
    NForJump, LoadConst, GetVar, SetVar, GetProp, SetProp, GetIndex, SetIndex, ArrPush, ClsrInfo,
    MakeClsr, GetClsr, SetClsr, Set, MConcat, Negate, BoolInv, Invert, Inc, Dec, Add, Sub, Mul, Div,
    Mod, And, Or, Xor, Lsh, Rsh, Seq, Sneq, Eq, Neq, Lt, Gte, Gt, Lte, RawCmp, Array, Dict, Map,
    Class, New, RSym, CoTrT, CoTrF, CoAbort, YldJmp,
};
// clang-format on

// Codes of Op::Int.
constexpr uint32_t INT_ERRSUP_INC = 1;
constexpr uint32_t INT_ERRSUP_DEC = 2;
constexpr uint32_t INT_RESET_WAIT = 3;

constexpr uint32_t CONST_FLAG = 0x100; // a B or C field naming a constant
constexpr uint32_t NO_REG = 0x1ff; // "do not store" in a ForLoad field
constexpr int MAX_REGS = 255;
constexpr int MAX_DIRECT_CONST = 255; // higher constants are loaded with LoadConst
constexpr int MAX_CONSTS = 65535;
constexpr int MAX_INSTRS = 65535;
constexpr int MAX_JUMP = 32767;
constexpr int MAX_CONCAT = 511;

constexpr uint8_t HEADER[9] = {'S', 'G', 'S', 0, 1, 4, 1, 8, 8}; // magic, version, int and real sizes
constexpr uint8_t FLAG_LITTLE_ENDIAN = 1;
constexpr size_t HEADER_SIZE = 14;

// Constant type bytes.
constexpr uint8_t K_NULL = 0, K_BOOL = 1, K_INT = 2, K_REAL = 3, K_STRING = 4, K_FUNC = 5, K_PTR = 8;

constexpr uint32_t abc(Op op, uint32_t a, uint32_t b, uint32_t c)
{
    return uint32_t(op) | (a & 0xff) << 6 | (b & 0x1ff) << 14 | (c & 0x1ff) << 23;
}
constexpr uint32_t ce(Op op, uint32_t c, int32_t e)
{
    return uint32_t(op) | (uint32_t(e) & 0x1ffff) << 6 | (c & 0x1ff) << 23;
}

} // namespace Brivell::sgs::chunk
