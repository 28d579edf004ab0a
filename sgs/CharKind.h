// Byte classes shared by the lexer, the number reader and the data readers. ASCII only and
// independent of the C locale, so a script reads the same everywhere.
#pragma once

namespace Brivell::sgs {

constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool isIdentChar(char c) { return isIdentStart(c) || isDecimalDigit(c); }

// The value of a hexadecimal digit of either case, -1 for any other byte.
constexpr int hexDigitValue(char c)
{
    if (isDecimalDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace Brivell::sgs
