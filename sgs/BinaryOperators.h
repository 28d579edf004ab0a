// Binary operators: text, precedence and what the compiler makes of each. The parser's operator
// chain and the compiler both read this one table.
#pragma once

#include "sgs/Opcodes.h"

#include <string_view>

namespace Brivell::sgs {

enum class OperatorKind : uint8_t {
    Plain, // one instruction, `op`
    Logical, // short circuit: `op` is the jump that skips the right side
    Concat, // every operand of a chain goes into one Concat
};

struct BinaryOperator {
    std::string_view text;
    int level; // precedence: higher binds tighter
    OperatorKind kind;
    Op op;
    Op test = Op::Count; // the test a condition can jump on in one step (Count: none)
};

constexpr int LOWEST_BINARY_LEVEL = 2;
constexpr int HIGHEST_BINARY_LEVEL = 8;

inline constexpr BinaryOperator binaryOperators[] = {
    {"&&", 2, OperatorKind::Logical, Op::JumpIfFalse},
    {"||", 2, OperatorKind::Logical, Op::JumpIfTrue},
    {"??", 3, OperatorKind::Logical, Op::JumpIfNotNull},
    {"==", 3, OperatorKind::Plain, Op::Eq, Op::TestEq},
    {"!=", 3, OperatorKind::Plain, Op::Neq, Op::TestNeq},
    {"===", 3, OperatorKind::Plain, Op::StrictEq},
    {"!==", 3, OperatorKind::Plain, Op::StrictNeq},
    {"<", 3, OperatorKind::Plain, Op::Lt, Op::TestLt},
    {"<=", 3, OperatorKind::Plain, Op::Lte, Op::TestLte},
    {">", 3, OperatorKind::Plain, Op::Gt, Op::TestGt},
    {">=", 3, OperatorKind::Plain, Op::Gte, Op::TestGte},
    {"<=>", 4, OperatorKind::Plain, Op::Cmp3},
    {"$", 5, OperatorKind::Concat, Op::Concat},
    {"..", 5, OperatorKind::Concat, Op::Concat},
    {"&", 6, OperatorKind::Plain, Op::BitAnd},
    {"|", 6, OperatorKind::Plain, Op::BitOr},
    {"^", 6, OperatorKind::Plain, Op::BitXor},
    {"<<", 6, OperatorKind::Plain, Op::Shl},
    {">>", 6, OperatorKind::Plain, Op::Shr},
    {"+", 7, OperatorKind::Plain, Op::Add},
    {"-", 7, OperatorKind::Plain, Op::Sub},
    {"*", 8, OperatorKind::Plain, Op::Mul},
    {"/", 8, OperatorKind::Plain, Op::Div},
    {"%", 8, OperatorKind::Plain, Op::Mod},
};

// The binary operator spelled `text`, or null.
constexpr const BinaryOperator* findBinaryOperator(std::string_view text)
{
    for (const BinaryOperator& o : binaryOperators)
        if (o.text == text)
            return &o;
    return nullptr;
}

// `=` and the compound assignments, which split an expression before every binary operator.
constexpr bool isAssignmentOperator(std::string_view text)
{
    constexpr std::string_view ops[] = {"=",
        "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "$=", "..=", "&&=", "||=", "\?\?="};
    for (std::string_view o : ops)
        if (o == text)
            return true;
    return false;
}

} // namespace Brivell::sgs
