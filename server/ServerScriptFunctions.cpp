#include "server/ServerScriptFunctions.h"

#include <iterator>
#include <string>

#include "core/HashedString.h"
#include "engine/GetEngine.h"
#include "script/ScriptTypes.h"
#include "server/MorvaServer.h"
#include "server/PlayerServer.h"

namespace Brivell {

namespace {

MorvaServer& server() { return *static_cast<MorvaServer*>(getEngine()); }

// registerServerPackage(type, handler): client messages of the type go to the script function
int registerServerPackage(sgs_Context* C)
{
    sgs_Int type = 0;
    sgs_Variable handler;
    if (!sgs_LoadArgs(C, "iv", &type, &handler) || handler.type != SGS_VT_FUNC)
        return 0;
    server().setPacketHandler(uint32_t(type), handler);
    return 0;
}

// findPlayerByName(accountName) -> the joined player with that account name in any case, or null
int findPlayerByName(sgs_Context* C)
{
    char* name = nullptr;
    if (!sgs_LoadArgs(C, "s", &name))
        return 0;
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    const HashedString wanted(lower);
    for (const auto& [netId, player] : server().getJoinedPlayers()) {
        if (player->getLowerUsername() == wanted) {
            sgs_PushVariable(C, player->getScriptObject());
            return 1;
        }
    }
    return 0;
}

// serverPlayerJoin(player) joins a player whose admission the script took over
int serverPlayerJoin(sgs_Context* C)
{
    void* data = loadMethodArgs(C, getEngine()->getScriptTypes().player.record(), ThisCheck::Exact, "@v");
    if (auto* player = dynamic_cast<PlayerServer*>(static_cast<AdvancedLevelObject*>(data)))
        server().playerJoin(*player);
    return 0;
}

const sgs_RegFuncConst serverFunctions[] = {
    {"registerServerPackage", registerServerPackage},
    {"findPlayerByName", findPlayerByName},
    {"serverPlayerJoin", serverPlayerJoin},
};

} // namespace

// The handler held before for the type is given back.
void MorvaServer::setPacketHandler(uint32_t type, sgs_Variable handler)
{
    packetHandlers[type] = HeldScriptValue(scriptEngine, handler);
}

void registerServerScriptFunctions(sgs_Context* C)
{
    sgs_RegFuncConsts(C, serverFunctions, int(std::size(serverFunctions)));
}

} // namespace Brivell
