// The force counter of a player: raised whenever the server itself sets the player's position,
// speed, direction or action, and sent as property 55. A client's message carries the counter it
// knew; values the client wrote before it saw the current counter are dropped, so a stale report
// cannot undo what the server set.
#pragma once

#include <bitset>
#include <cstdint>

#include "objects/NetProperty.h"

namespace Brivell {

class AdvancedLevelObject;

// 1 to 255, then 1 again: 0 is never a current counter.
[[nodiscard]] constexpr uint8_t nextForceCounter(uint8_t counter) { return counter < 255 ? counter + 1 : 1; }

// Raises counter and marks property 55 (not remembered for later viewers), unless 55 is already
// marked: the client has not been sent the previous raise yet, so one raise covers both.
void bumpForceCounter(AdvancedLevelObject& player, uint8_t& counter);

// The ids the server set on a player since the client last acknowledged the counter.
class ForcedProperties {
public:
    void force(uint32_t id)
    {
        if (id <= PropertyIdMax)
            ids.set(id);
    }
    // A message that carries the current counter was made after the client saw every forced value.
    void acceptCounter(uint8_t seen, uint8_t current)
    {
        if (seen == current)
            ids.reset();
    }
    [[nodiscard]] bool isForced(uint32_t id) const { return id <= PropertyIdMax && ids.test(id); }

private:
    std::bitset<PropertyIdCount> ids;
};

} // namespace Brivell
