// Server players on real connections: the timed property message of one player to 200 players
// watching with it, a player starting to watch a level of 500 objects and 100 players, and a
// client's move message relayed to the players watching with it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "engine/GetEngine.h"
#include "level/Level.h"
#include "server/MorvaServer.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"
#include "tests/support/PlainNetObject.h"

using namespace Brivell;

namespace {

class BenchObject : public Testing::PlainNetObject {
public:
    BenchObject(Level* level, double x, double y)
        : PlainNetObject(ENTITY_KIND_OBJECT, level, x, y, 32)
    {
    }
    void writeFullState(AdvancedLevelObject*, ByteBuffer& out) override
    {
        out.writeU8(ENTITY_KIND_OBJECT);
        for (uint32_t id : {PROP_ID, PROP_X, PROP_Y, PROP_DIR, PROP_HSPEED, PROP_VSPEED}) {
            out.writeU8(id);
            (void)writeProperty(id, out, nullptr);
        }
    }
};

// Players on one end of socket pairs whose other ends are read empty now and then, outside the
// timing, so that the queues stay what one tick puts there.
class World {
public:
    // About what a connection sends in one tick.
    static constexpr uint32_t MaxQueued = 4096;

    explicit World(Level& level)
        : level(level)
        , engine(static_cast<MorvaServer*>(getEngine()))
    {
        // The connections print their peer; the benchmark table stays readable without it.
        std::fflush(stdout);
        savedStdout = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
        engine->update(1.0);
    }
    ~World()
    {
        for (PlayerServer* player : players)
            engine->removeEntity(player);
        for (BenchObject* object : objects)
            engine->removeEntity(object);
        engine->deleteRemovedEntities();
        connections.clear();
        for (int peer : peers)
            close(peer);
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(savedStdout);
    }

    PlayerServer* addPlayer(double x, double y, bool inLevel)
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair);
        peers.push_back(pair[1]);
        auto connection = std::make_unique<NetConnection>(pair[0]);
        connections.push_back(connection.get());
        auto* player = new PlayerServer(std::move(connection), x, y);
        if (inLevel)
            player->setLevel(&level);
        (void)engine->addEntity(player, false);
        players.push_back(player);
        return player;
    }

    void addObject(double x, double y)
    {
        auto* object = new BenchObject(&level, x, y);
        (void)engine->addEntity(object, false);
        objects.push_back(object);
    }

    void drainIfFull(benchmark::State& state)
    {
        if (connections.front()->queuedBytes() < MaxQueued)
            return;
        state.PauseTiming();
        drain();
        state.ResumeTiming();
    }

    void drain()
    {
        std::vector<char> sink(1 << 16);
        for (size_t i = 0; i < connections.size(); ++i) {
            connections[i]->flush();
            while (read(peers[i], sink.data(), sink.size()) > 0) { }
        }
    }

    Level& level;
    MorvaServer* engine;
    std::vector<NetConnection*> connections; // each owned by its player
    std::vector<int> peers;
    std::vector<PlayerServer*> players;
    std::vector<BenchObject*> objects;
    int savedStdout = -1;
};

// Five marked properties: the own message with every pair and the others' message with the
// forwarded ones, queued on 201 connections.
void flushPropertyUpdates(benchmark::State& state)
{
    const int watchers = int(state.range(0));
    Level level(nullptr, 0, 0, HashedString("bench.nw"));
    World world(level);
    for (int i = 0; i < watchers; ++i)
        (void)world.addPlayer(16.0 * (i % 60), 16.0 * (i / 60), true);
    PlayerServer* player = world.addPlayer(100, 100, true);
    world.drain();
    double x = 100;
    for (auto _ : state) {
        (void)player->setX(x += 1);
        for (uint32_t id : {PROP_X, PROP_Y, PROP_DIR, PROP_HSPEED, PROP_ACTION})
            player->markPropertyChanged(id, id == PROP_DIR);
        player->flushPropertyUpdates();
        world.drainIfFull(state);
    }
    state.SetItemsProcessed(state.iterations() * (watchers + 1));
}
BENCHMARK(flushPropertyUpdates)->Arg(200);

// Events, wake-ups and first-sight introductions both ways; the acquaintances are forgotten
// again outside the timing.
void startWatchingLevel(benchmark::State& state)
{
    Level level(nullptr, 0, 0, HashedString("bench.nw"));
    World world(level);
    for (int i = 0; i < 500; ++i)
        world.addObject(8.0 * (i % 60), 8.0 * (i / 60));
    for (int i = 0; i < 100; ++i)
        (void)world.addPlayer(16.0 * (i % 30), 16.0 * (i / 30), true);
    PlayerServer* newcomer = world.addPlayer(200, 200, true);
    const auto leave = [&] {
        level.removeWatcher(*newcomer);
        level.removeEntity(newcomer);
        const std::vector<AdvancedLevelObject*> known(
            newcomer->getKnows().begin(), newcomer->getKnows().end());
        for (AdvancedLevelObject* other : known)
            (void)other->forgetKnown(*newcomer);
        std::vector<AdvancedLevelObject*> viewers;
        for (const auto& [viewer, time] : newcomer->getKnownBy())
            viewers.push_back(viewer);
        for (AdvancedLevelObject* viewer : viewers)
            (void)newcomer->forgetKnown(*viewer);
        world.drain();
        world.engine->update(0.5); // a later time, as at the next tick
    };
    leave();
    for (auto _ : state) {
        level.addEntity(newcomer);
        level.addWatcher(*newcomer);
        state.PauseTiming();
        leave();
        state.ResumeTiming();
    }
    level.addEntity(newcomer);
}
BENCHMARK(startWatchingLevel)->Unit(benchmark::kMicrosecond);

// The move message as its client sends it (x, y, speeds, direction with the current force
// counter), read, and the player's next update relaying it as a player update to every watcher.
void relayClientMove(benchmark::State& state)
{
    const int watchers = int(state.range(0));
    Level level(nullptr, 0, 0, HashedString("bench.nw"));
    World world(level);
    for (int i = 0; i < watchers; ++i)
        (void)world.addPlayer(16.0 * (i % 60), 16.0 * (i / 60), true);
    PlayerServer* mover = world.addPlayer(100, 100, true);
    world.engine->update(0.5);
    world.drain();
    uint32_t x = 100;
    for (auto _ : state) {
        ByteBuffer message(CLIENT_PACKET_MOVE);
        message.writeU8(mover->getForceCounter());
        message.writeU24(++x & 0x3FF);
        message.writeU24(100);
        message.writeU16(150);
        message.writeU16(0);
        message.writeU8(3);
        world.engine->handlePacket(*mover, message);
        (void)mover->update(0.5);
        world.drainIfFull(state);
    }
    state.SetItemsProcessed(state.iterations() * watchers);
}
BENCHMARK(relayClientMove)->Arg(100);

} // namespace
