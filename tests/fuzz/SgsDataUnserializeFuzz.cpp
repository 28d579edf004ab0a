// Fuzzes the data-only unserializer for bytes from outside the process, through the engine so
// that building the script values is covered too. The first byte picks the mode (1, 2 or SGSON
// text), the rest is the input; small limits make the limit paths reachable.
#include "sgs/sgscript.h"

#include <cstddef>
#include <cstdint>

namespace {

void quiet(void*, sgs_Context*, int, const char*) { }

sgs_Context* engine()
{
    static sgs_Context* C = [] {
        sgs_Context* c = sgs_CreateEngine();
        sgs_SetMsgFunc(c, quiet, nullptr);
        return c;
    }();
    return C;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    sgs_Context* C = engine();
    const sgs_UnserializeLimits limits {1 << 16, 512, 512, 256, 16, 64};
    const int mode = 1 + data[0] % 3;
    sgs_PushStringBuf(C, reinterpret_cast<const char*>(data + 1), sgs_SizeVal(size - 1));
    (void)sgs_UnserializeData(C, sgs_StackItem(C, -1), mode, &limits);
    sgs_SetStackSize(C, 0);
    return 0;
}
