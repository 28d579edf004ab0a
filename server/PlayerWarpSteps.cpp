#include "server/PlayerWarpSteps.h"

#include "objects/NetProperty.h"
#include "server/PlayerServer.h"

namespace Brivell {

// Only server players have a client to tell; other player kinds are left as they are.
static PlayerServer* asServerPlayer(AdvancedLevelObject& player)
{
    return dynamic_cast<PlayerServer*>(&player);
}

void PlayerWarpSteps::sendLevel(AdvancedLevelObject& player, Level& level)
{
    if (PlayerServer* p = asServerPlayer(player))
        p->sendLevel(level);
}

void PlayerWarpSteps::forcePosition(AdvancedLevelObject& player)
{
    if (PlayerServer* p = asServerPlayer(player)) {
        p->bumpForceCounter();
        p->forceProperty(PROP_X);
        p->forceProperty(PROP_Y);
    }
}

void PlayerWarpSteps::clearMovedByClient(AdvancedLevelObject& player)
{
    if (PlayerServer* p = asServerPlayer(player))
        p->clearPlayerFlags(PLAYER_FLAG_CLIENT_MOVED);
}

} // namespace Brivell
