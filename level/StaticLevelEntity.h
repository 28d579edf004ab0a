// Base of the fixed things of a level (signs and links): a rectangle in the level's static grid and
// a kind. The engine does not register them; their level owns them.
#pragma once

#include "level/EntityKind.h"
#include "level/ISpatialMapItem.h"

namespace Brivell {

class StaticLevelEntity : public ISpatialMapItem {
public:
    // Static things never move once placed.
    void setRect(double, double, int32_t, int32_t) override { }
    virtual EntityKind getKind() const = 0;
};

} // namespace Brivell
