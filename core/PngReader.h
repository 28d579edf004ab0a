// Reader for paletted PNG files that keeps the palette and the pixel indices instead of expanding
// them to colours. Every other PNG (and every other format) is left to the general decoder.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Brivell {

struct PngColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The result of one decode; nothing of it is shared with any other decode.
struct PalettedPng {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> indices; // width x height palette indices, row by row
    std::array<PngColour, 256> palette {};
    uint32_t paletteCount = 0;
};

enum class PngParseResult { NotPaletted, Paletted, Failed };

struct PngParse {
    PngParseResult result = PngParseResult::NotPaletted;
    PalettedPng image;
    std::string error; // the failure text when result is Failed
};

// Decodes data when it is a PNG of colour type 3; NotPaletted for anything else.
[[nodiscard]] PngParse parsePngFile(std::span<const uint8_t> data);

} // namespace Brivell
