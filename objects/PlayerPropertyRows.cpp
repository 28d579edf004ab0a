#include "objects/PlayerPropertyRows.h"

namespace Brivell {

// Carry power 0: never lifted; -1: lifted by anyone; else the glove must be at least as strong.
bool isLiftableBy(AbstractLevelEntity& candidate, AdvancedLevelObject& player)
{
    if (&candidate == &player || !candidate.blocksMovement(&player) || !candidate.isNetworkEntity())
        return false;
    const auto* object = dynamic_cast<AdvancedLevelObject*>(&candidate);
    if (!object || object->getCarrier())
        return false;
    const int64_t carryPower = candidate.getCarryPower();
    if (carryPower == 0)
        return false;
    return carryPower == -1 || player.getAttributeInt(attributeKeys().glovePower) >= carryPower;
}

} // namespace Brivell
