/*
 * Turns the numbers that script globals receive into their integer results, each from its
 * arguments alone with no shared state: saturating truncation, sign, direction, and packed tile
 * and colour words.
 */
#include "engine/ScriptArithmetic.h"

#include <cmath>
#include <limits>

namespace Brivell {

int64_t truncateToScriptInt(double x)
{
    if (std::isnan(x))
        return 0;
    // 2^63 is exact as a double; everything below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (x >= limit)
        return std::numeric_limits<int64_t>::max();
    if (x < -limit)
        return std::numeric_limits<int64_t>::min();
    return int64_t(x);
}

int64_t signOf(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

int64_t calcDir(double dx, double dy)
{
    if (std::abs(dy) > std::abs(dx))
        return dy > 0 ? 2 : 0;
    return dx > 0 ? 3 : 1;
}

int64_t makeTile(int64_t column, int64_t row, int64_t type)
{
    return (type & 0xFF) << 20 | (column & 0x3FF) << 10 | (row & 0x3FF);
}

int32_t makeColour(int64_t r, int64_t g, int64_t b, int64_t a)
{
    // Each component is shifted in whole, so makeColour(255, 0, 0, 255) gives 0xFF0000FF, which
    // reads back as -16776961.
    const uint32_t value = ((uint32_t(r) << 8 | uint32_t(g)) << 8 | uint32_t(b)) << 8 | uint32_t(a);
    return int32_t(value);
}

} // namespace Brivell
