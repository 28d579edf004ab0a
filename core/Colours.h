// Colour names that scripts may use in place of numbers, and the packed RGBA form.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/HashedString.h"

namespace Brivell {

// (R << 24) | (G << 16) | (B << 8) | A.
[[nodiscard]] constexpr uint32_t packColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return ((((r & 0xFF) << 8 | (g & 0xFF)) << 8 | (b & 0xFF)) << 8) | (a & 0xFF);
}

// The named colours, made on first use (thread-safe) and kept for the run.
const std::unordered_map<HashedString, uint32_t, HashedStringHash>& NAMED_COLOURS();

// Found: colour is the packed value. Not found: colour is opaque black (255) and false.
bool lookupColourName(const HashedString& name, uint32_t& colour);

} // namespace Brivell
