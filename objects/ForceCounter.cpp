/*
 * Raises a player's force counter only when property 55 is not already waiting to be sent, then
 * marks it.
 */
#include "objects/ForceCounter.h"

#include "objects/AdvancedLevelObject.h"

namespace Brivell {

void bumpForceCounter(AdvancedLevelObject& player, uint8_t& counter)
{
    if (player.isPropertyMarked(PROP_FORCE_COUNTER))
        return;
    counter = nextForceCounter(counter);
    player.markPropertyChanged(PROP_FORCE_COUNTER, false); // also schedules the player's update
}

} // namespace Brivell
