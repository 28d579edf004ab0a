// The number each placed thing reports as its kind. 6 is not used and 0 is not a kind.
#pragma once

#include <cstdint>

namespace Brivell {

enum EntityKind : uint32_t {
    ENTITY_KIND_PLAYER = 1,
    ENTITY_KIND_OBJECT = 2,
    ENTITY_KIND_TILEMAP = 3,
    ENTITY_KIND_EXPLOSION = 4,
    ENTITY_KIND_SPRITE_EXPLOSION = 5,
    ENTITY_KIND_SIGN = 7,
    ENTITY_KIND_LINK = 8,
};

} // namespace Brivell
