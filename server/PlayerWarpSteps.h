// What a warp or level change does to a server player beyond moving it: its client gets the
// levels around it, and the position the server set is forced over the client's older reports.
#pragma once

#include "engine/WarpedPlayers.h"

namespace Brivell {

class PlayerWarpSteps final : public WarpedPlayers {
public:
    void sendLevel(AdvancedLevelObject& player, Level& level) override;
    void forcePosition(AdvancedLevelObject& player) override;
    void clearMovedByClient(AdvancedLevelObject& player) override;
};

} // namespace Brivell
