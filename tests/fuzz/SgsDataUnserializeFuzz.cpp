// Fuzzes the data-only readers of serialized values. The first byte picks the mode (1, 2 or
// SGSON text), the rest is the input; small limits make the limit paths reachable.
#include "sgs/lib/DataReader.h"
#include "sgs/lib/SgsonReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace Brivell::sgs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    DataLimits limits;
    limits.valueCount = 512;
    limits.elementCount = 512;
    limits.stringLength = 256;
    limits.depth = 16;
    DataGraph graph;
    switch (data[0] % 3) {
    case 0: (void)readBinaryData(input, 1, limits, graph); break;
    case 1: (void)readBinaryData(input, 2, limits, graph); break;
    default: {
        size_t at = 0;
        (void)readSgson(input, SgsonTrust::DataOnly, limits, graph, at);
        break;
    }
    }
    return 0;
}
