// The math library: real functions of real arguments, domain errors as warnings.
#include "sgs/sgscript.h"

#include <cmath>
#include <iterator>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double e = 2.7182818284590452354;

// Default domain check for functions defined on every real: it accepts any argument.
bool anyReal(double) { return true; }

// A function of one real. `valid` rejects arguments outside the function's domain.
template <double (*fn)(double), bool (*valid)(double) = anyReal> int unary(sgs_Context* C, const char* name)
{
    SGSFN(name);
    sgs_Real x = 0;
    // When the argument cannot be loaded, nothing is pushed and no value is returned.
    if (!sgs_LoadArgs(C, "r", &x))
        return 0;
    // An argument outside the domain warns and returns no value instead of a NaN or infinity.
    if (!valid(x)) {
        sgs_Msg(C, SGS_WARNING, "mathematical error");
        return 0;
    }
    // One real is pushed and its count returned.
    sgs_PushReal(C, fn(x));
    return 1;
}

// Halves round toward positive infinity: 2.5 gives 3, -2.5 gives -2, -2.6 gives -3.
double roundHalfUp(double x) { return std::floor(x + 0.5); }
// 180 degrees gives pi; radToDeg is the inverse, so pi gives 180.
double degToRad(double x) { return x * pi / 180.0; }
double radToDeg(double x) { return x * 180.0 / pi; }
double fabsReal(double x) { return std::fabs(x); }
double floorReal(double x) { return std::floor(x); }
double ceilReal(double x) { return std::ceil(x); }
double sqrtReal(double x) { return std::sqrt(x); }
double expReal(double x) { return std::exp(x); }
double sinReal(double x) { return std::sin(x); }
double cosReal(double x) { return std::cos(x); }
double tanReal(double x) { return std::tan(x); }
double atanReal(double x) { return std::atan(x); }
double asinReal(double x) { return std::asin(x); }
double acosReal(double x) { return std::acos(x); }
// Only arguments known to be outside the domain warn; a NaN goes through and gives NaN.
bool nonNegative(double x) { return !(x < 0.0); }
// The bounds are inclusive, so -1 and 1 pass while 1.0001 warns; a NaN fails both comparisons and
// passes.
bool unitRange(double x) { return !(x < -1.0 || x > 1.0); }

// abs(x), floor(x), ... : one line each so that the message prefix names the script function.
int mathAbs(sgs_Context* C) { return unary<fabsReal>(C, "abs"); }
int mathFloor(sgs_Context* C) { return unary<floorReal>(C, "floor"); }
int mathCeil(sgs_Context* C) { return unary<ceilReal>(C, "ceil"); }
int mathRound(sgs_Context* C) { return unary<roundHalfUp>(C, "round"); }
int mathSqrt(sgs_Context* C) { return unary<sqrtReal, nonNegative>(C, "sqrt"); }
int mathExp(sgs_Context* C) { return unary<expReal>(C, "exp"); }
int mathSin(sgs_Context* C) { return unary<sinReal>(C, "sin"); }
int mathCos(sgs_Context* C) { return unary<cosReal>(C, "cos"); }
int mathTan(sgs_Context* C) { return unary<tanReal>(C, "tan"); }
int mathAtan(sgs_Context* C) { return unary<atanReal>(C, "atan"); }
int mathAsin(sgs_Context* C) { return unary<asinReal, unitRange>(C, "asin"); }
int mathAcos(sgs_Context* C) { return unary<acosReal, unitRange>(C, "acos"); }
int mathDeg2Rad(sgs_Context* C) { return unary<degToRad>(C, "deg2rad"); }
int mathRad2Deg(sgs_Context* C) { return unary<radToDeg>(C, "rad2deg"); }

// pow(b, e)
int mathPow(sgs_Context* C)
{
    SGSFN("pow");
    sgs_Real b = 0, x = 0;
    if (!sgs_LoadArgs(C, "rr", &b, &x))
        return 0;
    // Negative bases need an integral exponent and zero may not take a negative one: (-8, 2) gives
    // 64, while (-8, 0.5) and (0, -1) warn.
    if ((b < 0 && x != std::floor(x)) || (b == 0 && x < 0)) {
        sgs_Msg(C, SGS_WARNING, "mathematical error");
        return 0;
    }
    sgs_PushReal(C, std::pow(b, x));
    return 1;
}

// log(x, base)
int mathLog(sgs_Context* C)
{
    SGSFN("log");
    sgs_Real x = 0, base = 0;
    if (!sgs_LoadArgs(C, "rr", &x, &base))
        return 0;
    // Base 1 is refused because log(1) is zero in the divisor; log(8, 2) is ln 8 / ln 2 = 3.
    if (x <= 0 || base <= 0 || base == 1) {
        sgs_Msg(C, SGS_WARNING, "mathematical error");
        return 0;
    }
    sgs_PushReal(C, std::log(x) / std::log(base));
    return 1;
}

// atan2(y, x)
int mathAtan2(sgs_Context* C)
{
    SGSFN("atan2");
    sgs_Real y = 0, x = 0;
    if (!sgs_LoadArgs(C, "rr", &y, &x))
        return 0;
    // No domain check here: every pair, (0, 0) included, gives a result.
    sgs_PushReal(C, std::atan2(y, x));
    return 1;
}

// Script names mapped to their wrappers; sgs_LoadLib_Math registers the whole table.
const sgs_RegFuncConst mathFunctions[] = {
    {"abs", mathAbs},
    {"floor", mathFloor},
    {"ceil", mathCeil},
    {"round", mathRound},
    {"sqrt", mathSqrt},
    {"pow", mathPow},
    {"exp", mathExp},
    {"log", mathLog},
    {"sin", mathSin},
    {"cos", mathCos},
    {"tan", mathTan},
    {"asin", mathAsin},
    {"acos", mathAcos},
    {"atan", mathAtan},
    {"atan2", mathAtan2},
    {"deg2rad", mathDeg2Rad},
    {"rad2deg", mathRad2Deg},
};

// Real constants registered next to the functions, under these names.
const sgs_RegRealConst mathConstants[] = {{"M_PI", pi}, {"M_E", e}};

} // namespace

extern "C" SGSRESULT sgs_LoadLib_Math(sgs_Context* C)
{
    // Success is returned whatever the two registration calls report.
    sgs_RegFuncConsts(C, mathFunctions, int(std::size(mathFunctions)));
    sgs_RegRealConsts(C, mathConstants, int(std::size(mathConstants)));
    return SGS_SUCCESS;
}
