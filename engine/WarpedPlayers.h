// The steps of a move between levels that only players take. The player classes are built on the
// engine, so they provide these steps and the server installs them (MorvaEngine::setWarpedPlayers).
#pragma once

namespace Brivell {

class AdvancedLevelObject;
class Level;

class WarpedPlayers {
public:
    // The player's client receives the level unless it has it already.
    virtual void sendLevel(AdvancedLevelObject& player, Level& level) = 0;
    // The server set the player's position: its force counter goes up and x and y are forced.
    virtual void forcePosition(AdvancedLevelObject& player) = 0;
    // After a warp inside the level: the position the client reported is no longer to be sent on.
    virtual void clearMovedByClient(AdvancedLevelObject& player) = 0;

protected:
    ~WarpedPlayers() = default;
};

} // namespace Brivell
