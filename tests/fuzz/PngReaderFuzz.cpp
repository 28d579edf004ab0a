// Image files from the world folders: the paletted PNG reader never reads out of bounds, and what
// it decodes has one index per pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/PngReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Brivell::PngParse png = Brivell::parsePngFile({data, size});
    if (png.result == Brivell::PngParseResult::Paletted
        && png.image.indices.size() != size_t(png.image.width) * png.image.height)
        std::abort();
    return 0;
}
