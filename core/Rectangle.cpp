/*
 * Overlap and containment tests on any IRectangle, with the right and bottom edges taken as
 * position plus size, in doubles.
 */
#include "core/Rectangle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Brivell {

namespace {
double right(const IRectangle& r) { return r.getX() + r.getWidth(); }
double bottom(const IRectangle& r) { return r.getY() + r.getHeight(); }
} // namespace

bool intersects(const IRectangle& a, const IRectangle& b)
{
    // With a at x 0, width 10 and b at x 10, right(a) > b.getX() is 10 > 10, which fails.
    return right(b) > a.getX() && bottom(b) > a.getY() && right(a) > b.getX() && bottom(a) > b.getY();
}

bool contains(const IRectangle& a, const IRectangle& b)
{
    return b.getX() >= a.getX() && b.getY() >= a.getY() && right(a) >= right(b) && bottom(a) >= bottom(b);
}

bool getIntersection(const IRectangle& a, const IRectangle& b, IRectangle& out)
{
    const double x = std::max(a.getX(), b.getX());
    const double y = std::max(a.getY(), b.getY());
    const double width = std::min(right(a), right(b)) - x;
    const double height = std::min(bottom(a), bottom(b)) - y;
    // Sizes are truncated toward zero: a spanning 0..10 and b spanning 15..20 give x 15 and width
    // -5.
    out.setRect(x, y, truncateToInt32(width), truncateToInt32(height));
    return true;
}

int32_t truncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    // Clamping before the cast keeps it defined: 3.9 gives 3, -3.9 gives -3, and 1e12 gives
    // 2147483647.
    return static_cast<int32_t>(std::clamp(std::trunc(value), low, high));
}

} // namespace Brivell
