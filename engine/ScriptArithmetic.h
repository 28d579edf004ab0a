// The arithmetic behind the global script functions int, sign, calcDir, makeTile and makeColour.
#pragma once

#include <cstdint>

namespace Brivell {

// x truncated toward zero; NaN gives 0 and values beyond the 64-bit range the nearest end of it,
// which a plain conversion would leave undefined.
[[nodiscard]] int64_t truncateToScriptInt(double x);
// 1, -1, or 0 (also for -0.0 and NaN).
[[nodiscard]] int64_t signOf(double x);
// 0 up, 1 left, 2 down, 3 right; equal magnitudes give a horizontal direction.
[[nodiscard]] int64_t calcDir(double dx, double dy);
// A tile word: type in bits 20-27, tileset column in bits 10-19, row in bits 0-9.
[[nodiscard]] int64_t makeTile(int64_t column, int64_t row, int64_t type);
// r, g, b, a from the top byte down, computed in 32 bits without masking the components.
[[nodiscard]] int32_t makeColour(int64_t r, int64_t g, int64_t b, int64_t a);

} // namespace Brivell
