/*
 * Runs math library scripts and compares printed output, warnings included. Results are reals even
 * for whole inputs and print without a fraction when whole, so abs(-2) prints 2 but has type real.
 */
#include "tests/sgs/lib/ScriptHarness.h"

using namespace Brivell::sgs;

TEST(MathLibrary, FunctionsGiveReals)
{
    // round sends halves upward, so 2.5 gives 3 and -2.5 gives -2. log takes its base as the
    // second argument, so log(8, 2) is 3. abs accepts the string "-3" and converts it.
    expectScripts({
        {"println(abs(-2), floor(2.7), ceil(2.1), round(2.5), round(-2.5));", "2233-2\n"},
        {"println(typeof(abs(-2)));", "real\n"},
        {"println(sqrt(16), pow(2, 10), pow(-8, 3), exp(0));", "41024-5121\n"},
        {"println(log(8, 2), log(100, 10));", "32\n"},
        {"println(sin(0), cos(0), tan(0), atan(0), asin(1) * 2 == M_PI, acos(1));", "0100true0\n"},
        {"println(atan2(0, 0), atan2(1, 0) == M_PI / 2);", "0true\n"},
        {"println(deg2rad(180) == M_PI, rad2deg(M_PI));", "true180\n"},
        {"println(M_PI, \" \", M_E);", "3.14159 2.71828\n"},
        {"println(abs(\"-3\"));", "3\n"},
    });
}

TEST(MathLibrary, DomainErrorsWarnAndReturnNothing)
{
    // Inputs outside a function's domain, including a base of 1 for log and 0 to a negative power,
    // print a warning and return null instead of a NaN or infinity.
    expectScripts({
        {"println(sqrt(-1));", "Warning: sqrt(): mathematical error\nnull\n"},
        {"println(pow(-8, 0.5));", "Warning: pow(): mathematical error\nnull\n"},
        {"println(pow(0, -1));", "Warning: pow(): mathematical error\nnull\n"},
        {"println(log(0, 2));", "Warning: log(): mathematical error\nnull\n"},
        {"println(log(8, 1));", "Warning: log(): mathematical error\nnull\n"},
        {"println(asin(2));", "Warning: asin(): mathematical error\nnull\n"},
        {"println(acos(-1.5));", "Warning: acos(): mathematical error\nnull\n"},
        // NaN is not known to be outside any domain: it goes through as NaN, without a warning
        {"nan = fmt_unpack(\"<d\", fmt_pack(\"<q\", 0x7ff8000000000000))[0]; println(sqrt(nan), asin(nan), "
         "acos(nan), log(nan, 2));",
            "nannannannan\n"},
        {"println(abs());", "Warning: abs(): argument 1 - expected real, got nothing\nnull\n"},
        {"println(floor(\"x\"));", "Warning: floor(): argument 1 - expected real, got string\nnull\n"},
    });
}
