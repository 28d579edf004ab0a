#include "script/ClientData.h"

#include <climits>

namespace Brivell {

bool pushClientData(sgs_Context* C, std::string_view bytes, int mode)
{
    sgs_PushStringBuf(C, bytes.data(), sgs_SizeVal(bytes.size()));
    const int oldLevel = sgs_Cntl(C, SGS_CNTL_MINLEV, INT_MAX);
    const bool read = sgs_UnserializeData(C, sgs_StackItem(C, -1), mode, nullptr) != 0;
    sgs_Cntl(C, SGS_CNTL_MINLEV, oldLevel);
    sgs_PopSkip(C, 1, 1); // the value stays, the bytes go
    return read;
}

} // namespace Brivell
