// Serialization as scripts see it: serialize, unserialize and the SGSON text form.
#include "sgs/lib/Materializer.h"
#include "sgs/lib/Serializer.h"
#include "sgs/lib/SgsonReader.h"
#include "sgs/sgscript.h"

#include <string>

using namespace Brivell::sgs;

namespace {

bool validMode(sgs_Context* C, sgs_Int mode)
{
    // Anything outside 1 to 3 raises an error, including 0, which the C API would take as "the
    // running mode".
    if (isSerializeMode(mode))
        return true;
    sgs_Msg(C, SGS_ERROR, "bad serialization mode");
    return false;
}

// serialize(v[, mode = 2])
int sgsSerialize(sgs_Context* C)
{
    SGSFN("serialize");
    sgs_Variable value;
    sgs_Int mode = int(SerializeMode::BinaryGraph);
    if (!sgs_LoadArgs(C, "v|i", &value, &mode) || !validMode(C, mode))
        return 0;
    sgs_SerializeExt(C, value, int(mode));
    return 1;
}

// unserialize(s[, mode = 2])
int sgsUnserialize(sgs_Context* C)
{
    SGSFN("unserialize");
    char* text = nullptr;
    sgs_Int mode = int(SerializeMode::BinaryGraph);
    if (!sgs_LoadArgs(C, "s|i", &text, &mode) || !validMode(C, mode))
        return 0;
    // The string was loaded only to check its type; the raw stack item goes to the C API, which
    // pushes the value or null, so the function returns one value either way.
    sgs_UnserializeExt(C, sgs_StackItem(C, 0), int(mode));
    return 1;
}

// sgson_encode(v[, tab])
int sgsSgsonEncode(sgs_Context* C)
{
    SGSFN("sgson_encode");
    sgs_Variable value;
    char* tab = nullptr;
    if (!sgs_LoadArgs(C, "v|s", &value, &tab))
        return 0;
    sgs_SerializeSGSON(C, value, tab);
    return 1;
}

// sgson_decode(s)
int sgsSgsonDecode(sgs_Context* C)
{
    SGSFN("sgson_decode");
    char* text = nullptr;
    sgs_SizeVal size = 0;
    // "m" yields pointer and size, so text with embedded zero bytes is read in full.
    if (!sgs_LoadArgs(C, "m", &text, &size))
        return 0;
    const std::string_view view(text, size_t(size));
    DataGraph graph;
    size_t at = 0;
    // On a parse error the function returns nothing after the warning.
    if (!readSgson(view, SgsonTrust::Trusted, sgsonTrustedLimits, graph, at)) {
        sgs_Msg(C, SGS_WARNING, "failed to parse SGSON (position %d, %.8s...", int(at),
            std::string(view.substr(at, 8)).c_str());
        return 0;
    }
    // A graph that fails to materialize also returns nothing.
    return materialize(C, graph) ? 1 : 0;
}

const sgs_RegFuncConst serializeFunctions[] = {
    {"serialize", sgsSerialize},
    {"unserialize", sgsUnserialize},
    {"sgson_encode", sgsSgsonEncode},
    {"sgson_decode", sgsSgsonDecode},
};

} // namespace

extern "C" {

SGSRESULT sgs_LoadLib_CoreSerialize(sgs_Context* C)
{
    // Registers all four script functions.
    sgs_RegFuncConsts(C, serializeFunctions, int(std::size(serializeFunctions)));
    return SGS_SUCCESS;
}

} // extern "C"
