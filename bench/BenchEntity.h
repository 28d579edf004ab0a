// An entity that does what every scripted object's update does at the least: counts its named
// timers down. Expired timers are set again, so the work stays the same from tick to tick.
#pragma once

#include "level/AbstractLevelEntity.h"

namespace Brivell {

class BenchEntity : public AbstractLevelEntity {
public:
    BenchEntity(double x, double y)
        : AbstractLevelEntity(nullptr, x, y)
    {
    }
    int32_t getWidth() const override { return 32; }
    int32_t getHeight() const override { return 32; }
    void draw(DrawList&, const IRectangle&, double, double, double) override { }
    EntityKind getKind() const override { return ENTITY_KIND_OBJECT; }
    bool update(double dt) override
    {
        updateTimers(dt);
        return true;
    }
    bool onTimerExpired(const HashedString& name) override
    {
        setTimer(name, 1000);
        return true;
    }
};

} // namespace Brivell
