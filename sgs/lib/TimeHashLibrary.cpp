// Time, random numbers and hashing for scripts.
#include "sgs/sgscript.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t fnvBasis = 2166136261u;
constexpr uint32_t fnvPrime = 16777619u;

// ftime()
int sgsFtime(sgs_Context* C)
{
    using Seconds = std::chrono::duration<double>;
    // Gives seconds of the steady clock since that clock's own epoch as a real, so only the
    // difference between two calls means anything.
    sgs_PushReal(
        C, std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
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
    // Divides by RAND_MAX, so the result lies in [0, 1] and can be exactly 1.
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
    // Only the low 32 bits of the seed reach srand.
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
    if (!sgs_LoadArgs(C, "m|b", &text, &size, &asHex))
        return 0;
    // Each byte is XORed into h before the multiply by fnvPrime, which is the FNV-1a order, and
    // uint32_t arithmetic wraps modulo 2^32.
    uint32_t h = fnvBasis;
    for (sgs_SizeVal i = 0; i < size; ++i)
        h = (h ^ uint8_t(text[i])) * fnvPrime;
    // With as_hex, the result is eight zero-padded lowercase digits; buf's ninth byte holds the
    // terminator, and only 8 bytes are pushed. Without it, the hash is pushed as a non-negative
    // int.
    if (asHex) {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", h);
        sgs_PushStringBuf(C, buf, 8);
    } else {
        sgs_PushInt(C, h);
    }
    return 1;
}

const sgs_RegFuncConst timeHashFunctions[] = {
    {"ftime", sgsFtime},
    {"rand", sgsRand},
    {"randf", sgsRandf},
    {"srand", sgsSrand},
    {"hash_fnv", sgsHashFnv},
};

} // namespace

extern "C" {

SGSRESULT sgs_LoadLib_CoreTimeHash(sgs_Context* C)
{
    sgs_RegFuncConsts(C, timeHashFunctions, int(std::size(timeHashFunctions)));
    return SGS_SUCCESS;
}

} // extern "C"
