// The rectangle interface that everything placed in a level answers, and its plain value class.
#pragma once

#include <cstdint>

namespace Brivell {

class IRectangle {
public:
    virtual ~IRectangle() = default;
    virtual double getX() const = 0;
    virtual double getY() const = 0;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    virtual void setRect(double x, double y, int32_t width, int32_t height) = 0;
};

class Rectangle : public IRectangle {
public:
    Rectangle() = default;
    Rectangle(double x, double y, int32_t width, int32_t height)
        : x(x)
        , y(y)
        , width(width)
        , height(height)
    {
    }

    double getX() const override { return x; }
    double getY() const override { return y; }
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    void setRect(double newX, double newY, int32_t newWidth, int32_t newHeight) override
    {
        x = newX;
        y = newY;
        width = newWidth;
        height = newHeight;
    }

    double x = 0;
    double y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Strict on every side: rectangles that only touch do not intersect.
[[nodiscard]] bool intersects(const IRectangle& a, const IRectangle& b);
// b lies inside a, edges included.
[[nodiscard]] bool contains(const IRectangle& a, const IRectangle& b);
// Stores the overlap (zero or negative size when there is none) and always returns true.
bool getIntersection(const IRectangle& a, const IRectangle& b, IRectangle& out);

// Truncation toward zero that is defined for every double: NaN gives 0, out-of-range values clamp.
[[nodiscard]] int32_t truncateToInt32(double value);

} // namespace Brivell
