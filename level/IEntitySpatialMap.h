// The area queries a map of placed items answers. T derives from ISpatialMapItem.
// No virtual destructor: owners destroy a map through its concrete type.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/Rectangle.h"

namespace Brivell {

template <typename T> class IEntitySpatialMap {
public:
    // Takes the item when it returns true.
    using Filter = bool (*)(T* item, void* context);
    // Counted by forEach when it returns true.
    using Callback = bool (*)(T* item, void* context);

    // exact false: every item sharing a cell with the area; exact true: only items that intersect it.
    // Both return how many items they added.
    virtual int32_t queryIntoSet(
        const IRectangle& area, bool exact, std::unordered_set<T*>& out, Filter filter, void* filterContext)
        = 0;
    virtual int32_t queryIntoList(
        const IRectangle& area, bool exact, std::vector<T*>& out, Filter filter, void* filterContext)
        = 0;
    virtual int32_t forEach(const IRectangle& area, bool exact, Callback callback, void* context) = 0;
    virtual T* findFirst(const IRectangle& area, bool exact, Filter filter, void* filterContext) = 0;
    virtual T* itemAt(double x, double y) = 0;
    virtual void insert(T* item) = 0;
    virtual void remove(T* item) = 0;
    // Whoever moves or resizes an item calls this.
    virtual void update(T* item) = 0;

protected:
    ~IEntitySpatialMap() = default;
};

} // namespace Brivell
