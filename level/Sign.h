// A sign: a fixed rectangle of a level with a text that scripts show by the sign's index, its
// position in the level's signs.
#pragma once

#include <cstdint>
#include <string>

#include "level/StaticLevelEntity.h"

namespace Brivell {

class Sign final : public StaticLevelEntity {
public:
    Sign(double x, double y, uint32_t width, uint32_t height)
        : x(x)
        , y(y)
        , width(width)
        , height(height)
    {
    }

    double getX() const override { return x; }
    double getY() const override { return y; }
    int32_t getWidth() const override { return int32_t(width); }
    int32_t getHeight() const override { return int32_t(height); }
    EntityKind getKind() const override { return ENTITY_KIND_SIGN; }

    // Only the level that owns the sign moves it, and takes it out of its grid first.
    void moveBy(double dx, double dy)
    {
        x += dx;
        y += dy;
    }

    std::string text; // lines separated by "\n"

private:
    double x;
    double y;
    uint32_t width;
    uint32_t height;
};

} // namespace Brivell
