// Fuzzes json_decode's reader: scripts hand it text that came from outside (web replies, files).
#include "sgs/lib/JsonReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Brivell::sgs::DataGraph graph;
    (void)Brivell::sgs::readJson({reinterpret_cast<const char*>(data), size}, graph);
    return 0;
}
