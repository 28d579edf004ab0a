// Something a spatial grid can hold: a rectangle plus the grid's own bookkeeping about it.
// An item is in at most one grid at a time; only that grid writes these fields.
#pragma once

#include <cstdint>

#include "core/Rectangle.h"

namespace Brivell {

class ISpatialMapItem : public IRectangle {
public:
    // Half-open cell range the item occupies: columns gridCol0 .. gridCol1 - 1, rows likewise.
    int32_t gridCol0 = 0;
    int32_t gridRow0 = 0;
    int32_t gridCol1 = 0;
    int32_t gridRow1 = 0;
    uint8_t inGrid = 0;
    // Stamp of the last grid query that reported or rejected the item; removes duplicates of
    // items spanning several cells without a visited set.
    uint64_t queryStamp = 0;
};

} // namespace Brivell
