// The one number reader behind literals, string conversion and argument parsing. Its results are
// deliberately not correctly rounded: reals travel serialized, so the digit-by-digit order of
// operations below decides their exact bits.
#include "sgs/CharKind.h"
#include "sgs/sgscript.h"

#include <cmath>
#include <cstdint>

namespace {

using Brivell::sgs::hexDigitValue;
using Brivell::sgs::isDecimalDigit;

// A digit counts only when its value is below the radix, so in "0o78" the '8' ends the run and 7
// is read.
int digitValue(char ch, int radix)
{
    const int d = hexDigitValue(ch);
    return d < radix ? d : -1;
}

} // namespace

extern "C" size_t sgs_ReadNumber(const char* str, size_t size, int* isreal, sgs_Int* outi, sgs_Real* outr)
{
    const char* p = str;
    const char* end = str + size;
    // A prefixed literal takes no sign. Its digits accumulate in 64 bits that wrap on overflow,
    // and the count returned stops at the first non-digit: "0x1Fz" gives 31 and 4.
    if (size >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
        int radix = p[1] == 'x' ? 16 : p[1] == 'o' ? 8 : 2;
        p += 2;
        uint64_t v = 0;
        int d;
        while (p < end && (d = digitValue(*p, radix)) >= 0) {
            v = v * uint64_t(radix) + uint64_t(d);
            ++p;
        }
        *isreal = 0;
        *outi = sgs_Int(v);
        return size_t(p - str);
    }
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    const char* digits = q;
    while (q < end && isDecimalDigit(*q))
        ++q;
    // Without at least one decimal digit after an optional sign, nothing is read and 0 is
    // returned.
    if (q == digits)
        return 0;
    if (q >= end || (*q != '.' && *q != 'e' && *q != 'E')) {
        // The value is negated as unsigned, so "-5" gives 0 - 5 wrapped back to -5.
        bool neg = *p == '-';
        uint64_t v = 0;
        for (const char* d = digits; d < q; ++d)
            v = v * 10 + uint64_t(*d - '0');
        *isreal = 0;
        *outi = sgs_Int(neg ? 0 - v : v);
        return size_t(q - str);
    }
    double sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    // Each fraction digit is added times a scale that is divided by ten per step: "0.25" is 0 +
    // 2*0.1 + 5*0.01, so the result can differ from the nearest double.
    double r = 0;
    while (p < end && isDecimalDigit(*p))
        r = r * 10 + (*p++ - '0');
    if (p < end && *p == '.') {
        ++p;
        double m = 1;
        while (p < end && isDecimalDigit(*p)) {
            m = m / 10;
            r = r + (*p++ - '0') * m;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        // Only an exponent with a written sign is applied: "1e+3" multiplies by pow(10, 3).
        if (p < end && (*p == '+' || *p == '-')) {
            bool negExp = *p == '-';
            ++p;
            double x = 0;
            while (p < end && isDecimalDigit(*p))
                x = x * 10 + (*p++ - '0');
            r = r * std::pow(10.0, negExp ? -x : x);
        }
    }
    *isreal = 1;
    *outr = r * sign;
    return size_t(p - str);
}

extern "C" SGSBOOL sgs_IsNumericString(const char* str, sgs_SizeVal size)
{
    int isreal;
    sgs_Int i;
    sgs_Real r;
    // Only a leading number is required, so "12abc" counts as numeric; an empty string never does.
    return size > 0 && sgs_ReadNumber(str, size_t(size), &isreal, &i, &r) > 0;
}
