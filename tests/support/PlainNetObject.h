// A networked object with nothing of its own, for tests and benchmarks: it draws nothing, stays on
// the update list and writes its properties as every networked object does.
#pragma once

#include "objects/AdvancedLevelObject.h"

namespace Brivell::Testing {

class PlainNetObject : public AdvancedLevelObject {
public:
    PlainNetObject(EntityKind kind, Level* level, double x, double y, uint32_t size)
        : AdvancedLevelObject(level, x, y, size, size)
        , kind(kind)
    {
    }
    void draw(DrawList&, const IRectangle&, double, double, double) override { }
    bool update(double) override { return true; }
    EntityKind getKind() const override { return kind; }
    AniInstance* getAniInstance() override { return nullptr; }
    UserTable* getClientTable() override { return nullptr; }

    EntityKind kind;
};

} // namespace Brivell::Testing
