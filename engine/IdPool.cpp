/*
 * Allocation prefers ids given back, oldest first, and only then counts up from next.
 */
#include "engine/IdPool.h"

namespace Brivell {

int32_t IdPool::allocate()
{
    if (!freed.empty()) {
        const uint32_t id = freed.front();
        freed.pop_front();
        return int32_t(id);
    }
    // With max 3, once 1, 2 and 3 are out, next is 4 and nothing is left.
    if (next > max)
        return -1;
    return next++;
}

} // namespace Brivell
