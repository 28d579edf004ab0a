// Tileset files from the world folders: any text gives a tileset or nothing, without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Tileset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)Brivell::Tileset::parse(
        Brivell::HashedString("fuzz.json"), std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
