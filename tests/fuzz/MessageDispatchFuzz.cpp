// The in-game messages of a joined player: whatever its client sends, the server acts on it or
// drops it, and stays whole. The player shares a level with another player, an object with
// client-side events and a plain networked object, so that ids in the input can name them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/GetEngine.h"
#include "level/Level.h"
#include "objects/ScriptableLevelObject.h"
#include "server/MorvaServer.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"

using namespace Brivell;

namespace {

struct Client {
    PlayerServer* player = nullptr;
    int peer = -1; // the client's end; what the server sends is read and dropped
};

struct World {
    MorvaServer* engine = nullptr;
    Client self, other;
};

Client joinedPlayer(MorvaServer& engine, Level& level)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0)
        abort();
    Client client;
    client.peer = ends[1];
    client.player = new PlayerServer(std::make_unique<NetConnection>(ends[0]), 64, 64);
    client.player->setLevel(&level);
    if (!engine.addEntity(client.player, false))
        abort();
    engine.getJoinedPlayers()[client.player->getNetworkId()] = client.player;
    return client;
}

World& world()
{
    static World* made = [] {
        auto* w = new World;
        w->engine = static_cast<MorvaServer*>(getEngine());
        w->engine->init();
        w->engine->update(1.0);
        Level& level = *w->engine->createLevel(HashedString("fuzz.nw"));
        level.setState(LEVEL_STATE_READY);
        level.rebuildGrids();
        NpcClass& npcClass = w->engine->getNpcClassForCode(
            HashedString("function onTriggerHit(a, b){ this.x = this.x + 1; }"));
        if (!w->engine->addEntity(new ScriptableLevelObject(&level, 100, 100, 16, 16, &npcClass), false))
            abort();
        w->self = joinedPlayer(*w->engine, level);
        w->other = joinedPlayer(*w->engine, level);
        return w;
    }();
    return *made;
}

void drain(Client& client)
{
    NetConnection& connection = *client.player->getConnection();
    connection.flush();
    uint8_t chunk[65536];
    while (recv(client.peer, chunk, sizeof chunk, MSG_DONTWAIT) > 0) { }
    connection.flush();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Level loading and script warnings print; the fuzzer reports on standard error.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    ByteBuffer message(data, uint32_t(size));
    w.engine->handlePacket(*w.self.player, message);
    w.engine->update(0.5);
    w.engine->resumeScriptThreads();
    for (Client* client : {&w.self, &w.other})
        drain(*client);
    return 0;
}
