// Binary operators: text, precedence and what the code generator makes of each. The parser's
// operator chain and the code generator both read this one table.
#pragma once

#include "sgs/StockOpcodes.h"

#include <string_view>

namespace Brivell::sgs {

enum class OperatorKind : uint8_t {
    Plain, // one instruction, `op`
    Logical, // short circuit: the left side's value decides whether the right side runs
    Concat, // every operand of a chain goes into one MConcat
};

struct BinaryOperator {
    std::string_view text;
    int level; // precedence: higher binds tighter
    OperatorKind kind;
    StockOp op = StockOp::Nop;
};

constexpr int LOWEST_BINARY_LEVEL = 2;
// `a ? b` (both evaluated, the value is a's) and the operators that drop their right operand
// (`a @ b`, `a ++ b`): tighter than any other binary operator, looser than a prefix
constexpr int DROP_LEVEL = 9;
constexpr int HIGHEST_BINARY_LEVEL = DROP_LEVEL;

inline constexpr BinaryOperator binaryOperators[] = {
    {"&&", 2, OperatorKind::Logical},
    {"||", 2, OperatorKind::Logical},
    {"??", 3, OperatorKind::Logical},
    {"==", 3, OperatorKind::Plain, StockOp::Eq},
    {"!=", 3, OperatorKind::Plain, StockOp::Neq},
    {"===", 3, OperatorKind::Plain, StockOp::SEq},
    {"!==", 3, OperatorKind::Plain, StockOp::SNeq},
    {"<", 3, OperatorKind::Plain, StockOp::Lt},
    {"<=", 3, OperatorKind::Plain, StockOp::Lte},
    {">", 3, OperatorKind::Plain, StockOp::Gt},
    {">=", 3, OperatorKind::Plain, StockOp::Gte},
    {"<=>", 4, OperatorKind::Plain, StockOp::RawCmp},
    {"$", 5, OperatorKind::Concat, StockOp::MConcat},
    {"..", 5, OperatorKind::Concat, StockOp::MConcat},
    {"&", 6, OperatorKind::Plain, StockOp::And},
    {"|", 6, OperatorKind::Plain, StockOp::Or},
    {"^", 6, OperatorKind::Plain, StockOp::Xor},
    {"<<", 6, OperatorKind::Plain, StockOp::Lsh},
    {">>", 6, OperatorKind::Plain, StockOp::Rsh},
    {"+", 7, OperatorKind::Plain, StockOp::Add},
    {"-", 7, OperatorKind::Plain, StockOp::Sub},
    {"*", 8, OperatorKind::Plain, StockOp::Mul},
    {"/", 8, OperatorKind::Plain, StockOp::Div},
    {"%", 8, OperatorKind::Plain, StockOp::Mod},
    {"?", DROP_LEVEL, OperatorKind::Plain, StockOp::Set},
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
