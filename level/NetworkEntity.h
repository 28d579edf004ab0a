// Entities that clients know by a network id. The id sits here rather than further down the
// object hierarchy so that the engine's registry can hand it out without knowing game objects.
#pragma once

#include <cstdint>

#include "level/AbstractLevelEntity.h"

namespace Brivell {

class NetworkEntity : public AbstractLevelEntity {
public:
    using AbstractLevelEntity::AbstractLevelEntity;

    // 0 until the engine registers the entity; -1 (all bits set) when no id was left.
    uint32_t networkId = 0;
};

} // namespace Brivell
