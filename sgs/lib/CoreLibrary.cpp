// The core library parts built here: time, random numbers and hashing; serialization as scripts
// see it (gc_collect is registered with the rest of the core library).
#include "sgs/lib/Materializer.h"
#include "sgs/lib/SgsonReader.h"
#include "sgs/sgscript.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Brivell::sgs;

namespace {

constexpr uint32_t fnvBasis = 2166136261u;
constexpr uint32_t fnvPrime = 16777619u;

// ftime()
int sgsFtime(sgs_Context* C)
{
    using Seconds = std::chrono::duration<double>;
    // The steady clock's epoch is unspecified, so only the difference between two ftime() results
    // is meaningful.
    sgs_PushReal(C, std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    return 1;
}

// rand()
int sgsRand(sgs_Context* C)
{
    sgs_PushInt(C, std::rand());
    return 1;
}

// randf()
int sgsRandf(sgs_Context* C)
{
    // Dividing by RAND_MAX gives a result in [0, 1], and 1 itself is possible.
    sgs_PushReal(C, double(std::rand()) / double(RAND_MAX));
    return 1;
}

// srand(seed)
int sgsSrand(sgs_Context* C)
{
    SGSFN("srand");
    sgs_Int seed = 0;
    if (!sgs_LoadArgs(C, "i", &seed))
        return 0;
    // Only the low 32 bits of the seed are kept, so 4294967301 seeds the same sequence as 5.
    std::srand(unsigned(uint32_t(seed)));
    return 0;
}

// hash_fnv(s[, as_hex])
int sgsHashFnv(sgs_Context* C)
{
    SGSFN("hash_fnv");
    char* text = nullptr;
    sgs_SizeVal size = 0;
    sgs_Bool asHex = 0;
    // "m" yields a pointer and a length, so bytes after an embedded zero are hashed too; as_hex
    // defaults to false.
    if (!sgs_LoadArgs(C, "m|b", &text, &size, &asHex))
        return 0;
    uint32_t h = fnvBasis;
    for (sgs_SizeVal i = 0; i < size; ++i)
        h = (h ^ uint8_t(text[i])) * fnvPrime;
    if (asHex) {
        char buf[9];
        // "%08x" always prints exactly 8 hex digits for a 32-bit value, so 9 bytes hold it with
        // its terminator.
        std::snprintf(buf, sizeof buf, "%08x", h);
        sgs_PushStringBuf(C, buf, 8);
    } else {
        sgs_PushInt(C, h);
    }
    return 1;
}

// Only modes 1 to 3 are accepted; any other mode raises an error and the caller returns no value.
bool validMode(sgs_Context* C, sgs_Int mode)
{
    if (mode >= 1 && mode <= 3)
        return true;
    sgs_Msg(C, SGS_ERROR, "bad serialization mode");
    return false;
}

// serialize(v[, mode = 2])
int sgsSerialize(sgs_Context* C)
{
    SGSFN("serialize");
    sgs_Variable value;
    sgs_Int mode = 2;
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
    sgs_Int mode = 2;
    if (!sgs_LoadArgs(C, "s|i", &text, &mode) || !validMode(C, mode))
        return 0;
    // Uses stack item 0, the string argument itself, rather than the char pointer, so the whole
    // variable is passed on.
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
    if (!sgs_LoadArgs(C, "m", &text, &size))
        return 0;
    const std::string_view view(text, size_t(size));
    DataGraph graph;
    size_t at = 0;
    // Parsing builds a graph before any script value exists. On failure, at holds the offset where
    // parsing stopped.
    if (!readSgson(view, SgsonTrust::Trusted, sgsonTrustedLimits, graph, at)) {
        // Quotes at most 8 bytes from the failing offset; substr stops at the end of the input.
        sgs_Msg(C, SGS_WARNING, "failed to parse SGSON (position %d, %.8s...", int(at),
                std::string(view.substr(at, 8)).c_str());
        return 0;
    }
    // Only a successful materialize returns a value to the script.
    return materialize(C, graph) ? 1 : 0;
}

const sgs_RegFuncConst timeHashFunctions[] = {
    {"ftime", sgsFtime}, {"rand", sgsRand}, {"randf", sgsRandf}, {"srand", sgsSrand}, {"hash_fnv", sgsHashFnv},
};

const sgs_RegFuncConst serializeFunctions[] = {
    {"serialize", sgsSerialize},       {"unserialize", sgsUnserialize},
    {"sgson_encode", sgsSgsonEncode}, {"sgson_decode", sgsSgsonDecode},
};

} // namespace

extern "C" {

SGSRESULT sgs_LoadLib_CoreTimeHash(sgs_Context* C)
{
    sgs_RegFuncConsts(C, timeHashFunctions, int(std::size(timeHashFunctions)));
    return SGS_SUCCESS;
}

SGSRESULT sgs_LoadLib_CoreSerialize(sgs_Context* C)
{
    sgs_RegFuncConsts(C, serializeFunctions, int(std::size(serializeFunctions)));
    return SGS_SUCCESS;
}

} // extern "C"
