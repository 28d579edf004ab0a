// Timer names that the movement code and the players share, each hashed once on first use.
#pragma once

#include "core/HashedString.h"

namespace Brivell {

// A flight does not hit an entity that holds it: one flight hits an entity once, and a player's
// own throw does not hit the thrower.
const HashedString& blockPeltTimer();
// When it runs out, a dead player stands up again.
const HashedString& respawnTimer();

} // namespace Brivell
