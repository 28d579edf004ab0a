#include "server/MorvaServer.h"
#include "server/PlayerServer.h"

namespace Brivell {

// FIXME: the join: server table entries, level and its world-map neighbours, registration,
// introductions, own properties and join data.
void MorvaServer::playerJoin(PlayerServer&) { }

} // namespace Brivell
