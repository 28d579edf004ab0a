// The core library: always present in every engine.
#include "sgs/corelib/Registration.h"

#include "sgs/corelib/Support.h"

#include <cstdlib>

namespace Brivell::sgs {

// Registers each core sub-library's functions, then the integer constants and the `_G` symbol.
void registerCoreLibrary(sgs_Context* C)
{
    corelib::registerArrayLib(C);
    corelib::registerTableLib(C);
    corelib::registerTypeLib(C);
    corelib::registerFuncLib(C);
    corelib::registerThreadLib(C);
    corelib::registerCodeLib(C);
    // Message levels, value-type tags and the C library's RAND_MAX, exposed to scripts as integer
    // constants.
    static const sgs_RegIntConst ints[] = {
        {"SGS_INFO", SGS_INFO},
        {"SGS_WARNING", SGS_WARNING},
        {"SGS_ERROR", SGS_ERROR},
        {"SGS_APIERR", SGS_APIERR},
        {"VT_NULL", SGS_VT_NULL},
        {"VT_BOOL", SGS_VT_BOOL},
        {"VT_INT", SGS_VT_INT},
        {"VT_REAL", SGS_VT_REAL},
        {"VT_STRING", SGS_VT_STRING},
        {"VT_FUNC", SGS_VT_FUNC},
        {"VT_CFUNC", SGS_VT_CFUNC},
        {"VT_OBJECT", SGS_VT_OBJECT},
        {"VT_PTR", SGS_VT_PTR},
        {"VT_THREAD", SGS_VT_THREAD},
        {"VT_DFUNC", SGS_VT_DFUNC},
        {"RAND_MAX", RAND_MAX},
    };
    // The count comes from the array itself, so adding an entry needs no other change.
    sgs_RegIntConsts(C, ints, int(sizeof ints / sizeof ints[0]));
    Value g = makeObj(C->globals);
    // The globals object is registered under `_G` with an empty prefix.
    sgs_RegSymbol(C, "", "_G", g);
}

} // namespace Brivell::sgs
