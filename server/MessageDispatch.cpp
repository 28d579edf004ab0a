#include "server/MorvaServer.h"
#include "server/PlayerServer.h"

namespace Brivell {

// FIXME: the in-game message catalogue; script-defined types go to packetHandlers.
void MorvaServer::handlePacket(PlayerServer&, ByteBuffer&) { }

} // namespace Brivell
