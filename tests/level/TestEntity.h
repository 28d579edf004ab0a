// A small concrete entity for tests: a fixed size, a scripted update result and hooks that record
// or run what a test asks.
#pragma once

#include <functional>
#include <vector>

#include "level/AbstractLevelEntity.h"

namespace Brivell {

class TestEntity : public AbstractLevelEntity {
public:
    // The base gets a null first argument and the given position; the size defaults to 16 by 16
    // and is reported by getWidth and getHeight until resize changes it.
    TestEntity(double x = 0, double y = 0, int32_t width = 16, int32_t height = 16)
        : AbstractLevelEntity(nullptr, x, y)
        , width(width)
        , height(height)
    {
    }
    ~TestEntity() override
    {
        // Lets a test see the moment the entity is freed, for example by a level that owns it.
        if (onDestroy)
            onDestroy();
    }

    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    void draw(DrawList&, const IRectangle&, double, double, double) override { }
    EntityKind getKind() const override { return ENTITY_KIND_OBJECT; }
    bool needsNetworkId() const override { return wantsNetworkId; }

    bool update(double dt) override
    {
        // Counted before the hook runs; when onUpdate is set it decides the result and
        // updateResult is ignored.
        ++updates;
        if (onUpdate)
            return onUpdate(dt);
        return updateResult;
    }
    void onAdded() override
    {
        ++addedCalls;
        if (onAddedHook)
            onAddedHook();
    }
    void onRemoved() override { ++removedCalls; }
    bool onTimerExpired(const HashedString& name) override
    {
        // Names are kept in the order the timers expire, duplicates included, and the method
        // returns true whatever the hook does.
        expired.push_back(name.text());
        if (onExpire)
            onExpire(name);
        return true;
    }

    void resize(int32_t newWidth, int32_t newHeight)
    {
        // Only the stored size changes and nothing else is told, so a structure holding the old
        // bounds sees the new size only when it next asks.
        width = newWidth;
        height = newHeight;
    }

    int32_t width;
    int32_t height;
    bool wantsNetworkId = false;
    bool updateResult = true;
    int updates = 0;
    int addedCalls = 0;
    int removedCalls = 0;
    std::vector<std::string> expired;
    std::function<bool(double)> onUpdate;
    std::function<void()> onAddedHook;
    std::function<void(const HashedString&)> onExpire;
    std::function<void()> onDestroy;
};

} // namespace Brivell
