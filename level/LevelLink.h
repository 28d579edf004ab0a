// A level link: a fixed rectangle of a level that sends what walks onto it to another level, at a
// position given by two short texts ("playerx"/"playery", a relative or an absolute tile count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/HashedString.h"
#include "level/StaticLevelEntity.h"

namespace Brivell {

class AbstractLevelEntity;

class LevelLink final : public StaticLevelEntity {
public:
    LevelLink(double x, double y, uint32_t width, uint32_t height, uint8_t edge);

    double getX() const override { return x; }
    double getY() const override { return y; }
    int32_t getWidth() const override { return int32_t(width); }
    int32_t getHeight() const override { return int32_t(height); }
    EntityKind getKind() const override { return ENTITY_KIND_LINK; }

    // Pixels relative to the destination level's top-left corner.
    [[nodiscard]] double getDestinationX(const AbstractLevelEntity& entity) const;
    [[nodiscard]] double getDestinationY(const AbstractLevelEntity& entity) const;

    // Only the level that owns the link moves it, and takes it out of its grid first.
    void moveBy(double dx, double dy)
    {
        x += dx;
        y += dy;
    }

    HashedString destinationLevel;
    HashedString destinationX;
    HashedString destinationY;

    bool isEdge() const { return edge != 0; }

private:
    double x;
    double y;
    uint32_t width;
    uint32_t height;
    uint8_t edge; // a one-tile strip along the edge of a standalone level
    uint8_t roundUp = 1; // numbers in the position texts count whole tiles, rounded up
};

// The static-grid filter that finds only links.
[[nodiscard]] bool isLevelLink(StaticLevelEntity* item, void* context = nullptr);

// Index of the first '+' or '-' in text, or npos.
[[nodiscard]] size_t findFirstOfSign(std::string_view text);

} // namespace Brivell
