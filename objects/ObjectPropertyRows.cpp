/*
 * Maps the three power property ids to their attribute keys, and any other id to 0.
 */
#include "objects/ObjectPropertyRows.h"

namespace Brivell {

uint32_t objectAttributeOf(uint32_t id)
{
    const AttributeKeys& keys = attributeKeys();
    switch (id) {
    case PROP_CARRY_POWER: return keys.carryPower;
    case PROP_PUSH_POWER: return keys.pushPower;
    case PROP_PULL_POWER: return keys.pullPower;
    default: return 0;
    }
}

} // namespace Brivell
