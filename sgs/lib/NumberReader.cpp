// Number reading: radix prefixes, decimal ints with wrap-around, reals digit by digit.
#include "sgs/lib/NumberReader.h"

#include <cmath>

namespace Brivell::sgs {

namespace {

// Accepts 0-9, a-f and A-F, then rejects values at or above the radix: '8' in radix 8 gives -1,
// 'f' in radix 16 gives 15; other characters stay at -1.
int digitValue(char c, int radix)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < radix ? d : -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

NumberRead readRadix(const char* p, const char* end, int radix)
{
    // The two prefix characters are skipped and digits accumulate in uint64 with wrap-around;
    // "0xg" gives 0 with 2 characters consumed.
    const char* q = p + 2;
    uint64_t v = 0;
    for (int d; q < end && (d = digitValue(*q, radix)) >= 0; ++q)
        v = v * uint64_t(radix) + uint64_t(d);
    return {NumberRead::Kind::Int, int64_t(v), 0.0, size_t(q - p)};
}

// The operations and their order are fixed: the result bits must match what scripts saw before.
NumberRead readReal(const char* p, const char* end)
{
    const char* q = p;
    double sign = 1.0;
    // The sign is only remembered here and applied to the finished value.
    if (*q == '-' || *q == '+') {
        sign = *q == '-' ? -1.0 : 1.0;
        ++q;
    }
    double r = 0.0;
    for (; q < end && isDigit(*q); ++q)
        r = r * 10.0 + double(*q - '0');
    if (q < end && *q == '.') {
        ++q;
        double m = 1.0;
        for (; q < end && isDigit(*q); ++q) {
            // Each further fraction digit weighs a tenth of the last: "0.25" adds 2 * 0.1 and then
            // 5 * 0.01.
            m = m / 10.0;
            r = r + double(*q - '0') * m;
        }
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        // The exponent is read only after an explicit sign; the 'e' itself is consumed in either
        // case.
        if (q < end && (*q == '+' || *q == '-')) {
            const double expSign = *q == '-' ? -1.0 : 1.0;
            ++q;
            double x = 0.0;
            for (; q < end && isDigit(*q); ++q)
                x = x * 10.0 + double(*q - '0');
            r = r * std::pow(10.0, expSign * x);
        }
    }
    return {NumberRead::Kind::Real, 0, r * sign, size_t(q - p)};
}

} // namespace

NumberRead readNumber(const char* p, const char* end)
{
    // Prefixes are lowercase only, allow no sign before them and need at least three characters,
    // so "0x" alone is read as the decimal 0.
    if (end - p >= 3 && p[0] == '0') {
        if (p[1] == 'x')
            return readRadix(p, end, 16);
        if (p[1] == 'o')
            return readRadix(p, end, 8);
        if (p[1] == 'b')
            return readRadix(p, end, 2);
    }
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    const char* digits = q;
    while (q < end && isDigit(*q))
        ++q;
    // No digits, as in "+" or ".5", gives the default result: kind None, nothing consumed.
    if (q == digits)
        return {};
    // A '.' or exponent after the digits hands the whole text from p, sign included, to readReal.
    if (q < end && (*q == '.' || *q == 'e' || *q == 'E'))
        return readReal(p, end);
    // Decimal ints wrap modulo 2^64 and a minus negates in two's complement: "-5" becomes 2^64 -
    // 5, which is -5 as int64.
    uint64_t v = 0;
    for (const char* d = digits; d < q; ++d)
        v = v * 10 + uint64_t(*d - '0');
    if (*p == '-')
        v = 0 - v;
    return {NumberRead::Kind::Int, int64_t(v), 0.0, size_t(q - p)};
}

} // namespace Brivell::sgs
