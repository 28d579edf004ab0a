/*
 * Converts a packed r, g, b, a word to and from eight hexadecimal digits, one two-character pair
 * per byte, red first.
 */
#include "objects/ColorText.h"

#include <cstdio>
#include <cstdlib>

namespace Brivell {

uint32_t parseColorText(std::string_view text)
{
    uint32_t rgba = 0;
    for (size_t position = 0; position < 8; position += 2) {
        // Example: "FF80" reads FF, 80 and two empty pairs, giving 0xFF800000.
        const std::string pair(position < text.size() ? text.substr(position, 2) : std::string_view());
        // A signed pair such as "-1" keeps to its own byte.
        rgba = rgba << 8 | (uint32_t(std::strtol(pair.c_str(), nullptr, 16)) & 0xFF);
    }
    return rgba;
}

std::string formatColorText(uint32_t rgba)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", rgba >> 24, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF,
        rgba & 0xFF);
    return text;
}

} // namespace Brivell
