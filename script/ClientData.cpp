#include "script/ClientData.h"

#include <climits>

namespace Brivell {

namespace {

// The most entries one array, dict or map a client sends may hold: every table a game sends fits,
// and a script that walks a client's value is bounded by it.
constexpr int32_t MaxClientContainerEntries = 4096;

// The engine's defaults, with the container bound.
constexpr sgs_UnserializeLimits ClientLimits {1 << 20, 65536, 65536, 65536, 64, MaxClientContainerEntries};

} // namespace

bool pushClientData(sgs_Context* C, std::string_view bytes, int mode)
{
    sgs_PushStringBuf(C, bytes.data(), sgs_SizeVal(bytes.size()));
    const int oldLevel = sgs_Cntl(C, SGS_CNTL_MINLEV, INT_MAX);
    const bool read = sgs_UnserializeData(C, sgs_StackItem(C, -1), mode, &ClientLimits) != 0;
    sgs_Cntl(C, SGS_CNTL_MINLEV, oldLevel);
    sgs_PopSkip(C, 1, 1); // the value stays, the bytes go
    return read;
}

} // namespace Brivell
