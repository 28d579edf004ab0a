// Conversions, type tests, output and dumps.
#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Messages.h"
#include "sgs/corelib/Support.h"

#include <algorithm>
#include <climits>
#include <iostream>

namespace Brivell::sgs::corelib {

// Callers return 0, meaning no return values, when this returns false. For example, typeof(a, b)
// warns "function expects exactly 1 arguments, 2 given" and yields nothing.
bool expectExactArgs(sgs_Context* C, int n)
{
    if (argc(C) != n) {
        msg(C, SGS_WARNING, "function expects exactly %d arguments, %d given", n, argc(C));
        return false;
    }
    return true;
}

namespace {

int toboolFn(sgs_Context* C)
{
    SGSFN("tobool");
    return returnOwned(C, makeBool(toBool(C, arg(C, 0))));
}
int tointFn(sgs_Context* C) { return returnOwned(C, makeInt(toInt(arg(C, 0)))); }
int torealFn(sgs_Context* C) { return returnOwned(C, makeReal(toReal(arg(C, 0)))); }
int tostringFn(sgs_Context* C)
{
    SGSFN("tostring");
    return returnOwned(C, toStringValue(C, arg(C, 0)));
}

int toptrFn(sgs_Context* C)
{
    Value v = arg(C, 0);
    // The argument is copied into a local because sgs_GetPtrP takes the address of a variable.
    return returnOwned(C, makePtr(sgs_GetPtrP(C, &v)));
}

int parseintFn(sgs_Context* C)
{
    int64_t i;
    // An unparsable argument gives null rather than 0, so a script can tell "0" apart from text
    // that is not a number.
    if (!parseIntValue(arg(C, 0), i))
        return returnOwned(C, makeNull());
    return returnOwned(C, makeInt(i));
}

int parserealFn(sgs_Context* C)
{
    double r;
    if (!parseRealValue(arg(C, 0), r))
        return returnOwned(C, makeNull());
    return returnOwned(C, makeReal(r));
}

int chrFn(sgs_Context* C)
{
    SGSFN("chr");
    sgs_Int code;
    // If the argument does not load as an int, no value is returned.
    if (!sgs_LoadArgs(C, "i", &code))
        return 0;
    // Only the low 8 bits are kept, so 321 gives the byte 65 and -1 gives the byte 255; the result
    // is always a one-byte string.
    char ch = char(code & 0xff);
    return returnOwned(C, newString(C, std::string_view(&ch, 1)));
}

int typeofFn(sgs_Context* C)
{
    SGSFN("typeof");
    if (!expectExactArgs(C, 1))
        return 0;
    return returnOwned(C, typeOfValue(C, arg(C, 0)));
}

int typeidFn(sgs_Context* C)
{
    SGSFN("typeid");
    if (!expectExactArgs(C, 1))
        return 0;
    // The result is the raw numeric type tag of the argument, not a name as typeof gives.
    return returnOwned(C, makeInt(arg(C, 0).type));
}

int typeptrFn(sgs_Context* C)
{
    Value v = arg(C, 0);
    // Non-objects give a null pointer; an object gives its interface pointer, which objects
    // sharing an interface have in common.
    return returnOwned(C, makePtr(v.type == SGS_VT_OBJECT ? static_cast<void*>(v.data.O->iface) : nullptr));
}

int typeptrByNameFn(sgs_Context* C)
{
    SGSFN("typeptr_by_name");
    char* name;
    if (!sgs_LoadArgs(C, "s", &name))
        return 0;
    return returnOwned(C, makePtr(sgs_FindType(C, name)));
}

int isNumericFn(sgs_Context* C)
{
    SGSFN("is_numeric");
    if (!expectExactArgs(C, 1))
        return 0;
    Value v = arg(C, 0);
    bool r;
    // Bool, int, real, ptr and thread count as numeric. A string counts only if
    // sgs_IsNumericString accepts its bytes. Null, objects and functions fall to false.
    switch (v.type) {
    case SGS_VT_BOOL:
    case SGS_VT_INT:
    case SGS_VT_REAL:
    case SGS_VT_PTR:
    case SGS_VT_THREAD: r = true; break;
    case SGS_VT_STRING: r = sgs_IsNumericString(v.data.S->bytes(), sgs_SizeVal(v.data.S->size)); break;
    default: r = false;
    }
    return returnOwned(C, makeBool(r));
}

int isCallableFn(sgs_Context* C)
{
    SGSFN("is_callable");
    if (!expectExactArgs(C, 1))
        return 0;
    return returnOwned(C, makeBool(isCallable(arg(C, 0))));
}

int isArrayFn(sgs_Context* C) { return returnOwned(C, makeBool(isArray(arg(C, 0)))); }
int isDictFn(sgs_Context* C) { return returnOwned(C, makeBool(isDict(arg(C, 0)))); }
int isMapFn(sgs_Context* C) { return returnOwned(C, makeBool(isMap(arg(C, 0)))); }

// Writes each argument in turn, followed by `after`: an argument's conversion (a __tostring
// that prints) runs after the arguments before it were written.
void writeEach(sgs_Context* C, const char* after, bool toErr)
{
    for (int i = 0; i < argc(C); ++i)
        writeOutput(C, toStdString(C, arg(C, i)) + after, toErr);
}

int printFn(sgs_Context* C)
{
    SGSFN("print");
    // There is no separator between arguments, so print(1, "a") writes "1a".
    writeEach(C, "", false);
    return 0;
}
int printlnFn(sgs_Context* C)
{
    SGSFN("println");
    // The newline comes once, after all the arguments, so println(1, 2) writes "12\n".
    writeEach(C, "", false);
    writeOutput(C, "\n", false);
    return 0;
}
int printlnsFn(sgs_Context* C)
{
    SGSFN("printlns");
    // Each argument is followed by its own newline, so printlns(1, 2) writes "1\n2\n".
    writeEach(C, "\n", false);
    return 0;
}
int errprintFn(sgs_Context* C)
{
    SGSFN("errprint");
    // The errprint family differs from the print family only by passing toErr as true.
    writeEach(C, "", true);
    return 0;
}
int errprintlnFn(sgs_Context* C)
{
    SGSFN("errprintln");
    writeEach(C, "", true);
    writeOutput(C, "\n", true);
    return 0;
}
int errprintlnsFn(sgs_Context* C)
{
    SGSFN("errprintlns");
    writeEach(C, "\n", true);
    return 0;
}

// A dump depth from a script int: any depth past the int range dumps as deep as the largest.
int dumpDepth(sgs_Int depth) { return int(std::clamp<sgs_Int>(depth, 0, INT_MAX)); }

// Every argument dumped to depth 5, a line each.
std::string dumpArguments(sgs_Context* C)
{
    std::string s;
    for (int i = 0; i < argc(C); ++i)
        s += dumpValue(C, arg(C, i), 5) + "\n";
    return s;
}

int printvarFn(sgs_Context* C)
{
    writeOutput(C, dumpArguments(C), false);
    return 0;
}

int printvarExtFn(sgs_Context* C)
{
    SGSFN("printvar_ext");
    Value v;
    // The "|" makes the int optional; when it is omitted the depth stays 5. Through dumpDepth, -3
    // becomes 0 and 2^40 becomes INT_MAX.
    sgs_Int depth = 5;
    if (!sgs_LoadArgs(C, "v|i", &v, &depth))
        return 0;
    writeOutput(C, dumpValue(C, v, dumpDepth(depth)) + "\n", false);
    return 0;
}

int dumpvarFn(sgs_Context* C)
{
    // With no arguments, nothing is returned rather than an empty string.
    if (argc(C) == 0)
        return 0;
    return returnOwned(C, newString(C, dumpArguments(C)));
}

int dumpvarExtFn(sgs_Context* C)
{
    SGSFN("dumpvar_ext");
    Value v;
    sgs_Int depth = 5;
    if (!sgs_LoadArgs(C, "v|i", &v, &depth))
        return 0;
    return returnOwned(C, newString(C, dumpValue(C, v, dumpDepth(depth))));
}

int readStdinFn(sgs_Context* C)
{
    SGSFN("read_stdin");
    // The flag is optional and defaults to reading a single line.
    sgs_Bool all = 0;
    if (!sgs_LoadArgs(C, "|b", &all))
        return 0;
    std::string s;
    if (all) {
        std::string line;
        char buf[4096];
        size_t n;
        // Stdin is read in 4096-byte blocks until fread returns 0, at end of input or on an error,
        // so the whole remaining input is collected.
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
            s.append(buf, n);
    } else if (!std::getline(std::cin, s)) {
        s.clear();
    }
    return returnOwned(C, newString(C, s));
}

} // namespace

void registerTypeLib(sgs_Context* C)
{
    static const sgs_RegFuncConst funcs[] = {
        {"tobool", toboolFn},
        {"toint", tointFn},
        {"toreal", torealFn},
        {"tostring", tostringFn},
        {"toptr", toptrFn},
        {"parseint", parseintFn},
        {"parsereal", parserealFn},
        {"chr", chrFn},
        {"typeof", typeofFn},
        {"typeid", typeidFn},
        {"typeptr", typeptrFn},
        {"typeptr_by_name", typeptrByNameFn},
        {"is_numeric", isNumericFn},
        {"is_callable", isCallableFn},
        {"is_array", isArrayFn},
        {"is_dict", isDictFn},
        {"is_map", isMapFn},
        {"print", printFn},
        {"println", printlnFn},
        {"printlns", printlnsFn},
        {"errprint", errprintFn},
        {"errprintln", errprintlnFn},
        {"errprintlns", errprintlnsFn},
        {"printvar", printvarFn},
        {"printvar_ext", printvarExtFn},
        {"dumpvar", dumpvarFn},
        {"dumpvar_ext", dumpvarExtFn},
        {"read_stdin", readStdinFn},
    };
    // The count comes from the array's size, so adding an entry to funcs needs no other change.
    sgs_RegFuncConsts(C, funcs, int(sizeof funcs / sizeof funcs[0]));
}

} // namespace Brivell::sgs::corelib
