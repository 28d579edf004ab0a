// Scripted objects: a timer event through the object's own dispatch, one update of a moving
// object, and the engine tick over 10,000 scripted objects with timers and speeds, half of them in
// levels that nobody watches (those fall asleep), with and without 2,000 server players on real
// connections in the watched levels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/ScriptableLevelObject.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"

using namespace Brivell;

namespace {

// A watched level of 1024 x 1024 pixels with an empty tile layer.
Level& watchedLevel(MorvaEngine& engine, const std::string& name, bool watched)
{
    Level* level = engine.createLevel(HashedString(name));
    level->setSize(1024, 1024);
    level->getOrCreateLayer(0);
    level->setState(LEVEL_STATE_READY);
    level->setWatchingPlayers(watched ? 1 : 0);
    return *level;
}

void removeAll(MorvaEngine& engine, const std::vector<ScriptableLevelObject*>& objects)
{
    for (ScriptableLevelObject* object : objects)
        if (!object->hasFlags(ENTITY_STATUS_REMOVED))
            engine.removeEntity(object);
    engine.deleteRemovedEntities();
}

void objectTimerEvent(benchmark::State& state)
{
    MorvaEngine& engine = readyServerEngine();
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString("function onTimer(name){ counter.n += 1; }"));
    (void)sgs_ExecString(engine.getScriptEngine(), "global counter = { n = 0 };");
    auto* object = new ScriptableLevelObject(nullptr, 0, 0, 16, 16, &npcClass);
    if (!engine.addEntity(object, false))
        return;
    const HashedString timer("$sblink");
    for (auto _ : state)
        benchmark::DoNotOptimize(object->onTimerExpired(timer));
    removeAll(engine, {object});
}
BENCHMARK(objectTimerEvent);

// Back and forth across a watched level, blocking tiles and entities checked, marks sent.
void movingObjectUpdate(benchmark::State& state)
{
    MorvaEngine& engine = readyServerEngine();
    Level& level = watchedLevel(engine, "bench-move.nw", true);
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString("function onCreated(){}"));
    auto* object = new ScriptableLevelObject(&level, 16, 500, 16, 16, &npcClass);
    if (!engine.addEntity(object, false))
        return;
    (void)object->setHSpeed(4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(object->update(0.5));
        if (object->getX() > 900 || object->getX() < 16)
            (void)object->setHSpeed(-object->getHSpeed());
    }
    removeAll(engine, {object});
}
BENCHMARK(movingObjectUpdate);

// Server players on one end of socket pairs; what the ticks queue for them is read away between
// ticks, outside the timing. Their connections print their peers: stdout goes to /dev/null meanwhile.
class Crowd {
public:
    Crowd()
    {
        std::fflush(stdout);
        savedStdout = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    ~Crowd()
    {
        MorvaEngine& engine = readyServerEngine();
        for (PlayerServer* player : players)
            engine.removeEntity(player);
        engine.deleteRemovedEntities();
        for (int peer : peers)
            close(peer);
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(savedStdout);
    }
    void add(Level& level, double x, double y)
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0)
            return;
        peers.push_back(pair[1]);
        auto connection = std::make_unique<NetConnection>(pair[0]);
        connections.push_back(connection.get());
        auto* player = new PlayerServer(std::move(connection), x, y);
        player->setLevel(&level);
        if (readyServerEngine().addEntity(player, false))
            players.push_back(player);
    }
    void drain()
    {
        std::vector<char> sink(1 << 16);
        for (size_t i = 0; i < connections.size(); ++i) {
            connections[i]->flush();
            while (read(peers[i], sink.data(), sink.size()) > 0) { }
        }
    }

private:
    std::vector<NetConnection*> connections; // each owned by its player
    std::vector<int> peers;
    std::vector<PlayerServer*> players;
    int savedStdout = -1;
};

// 100 levels of 100 objects; the objects of every second level move and hold a timer whose event
// runs in the class's server code, and the players stand in those levels.
void scriptedWorldTick(benchmark::State& state)
{
    MorvaEngine& engine = readyServerEngine();
    const int playerCount = int(state.range(0));
    const std::string prefix = "bench-tick" + std::to_string(playerCount) + "-";
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString("function onTimer(name){ counter.n += 1; }"));
    (void)sgs_ExecString(engine.getScriptEngine(), "global counter = { n = 0 };");
    Crowd crowd;
    std::vector<ScriptableLevelObject*> objects;
    for (int l = 0; l < 100; ++l) {
        Level& level = watchedLevel(engine, prefix + std::to_string(l) + ".nw", l % 2 == 0);
        for (int i = 0; i < 100; ++i) {
            auto* object
                = new ScriptableLevelObject(&level, 32 + i % 10 * 96, 32 + i / 10 * 96, 16, 16, &npcClass);
            if (!engine.addEntity(object, false))
                break;
            objects.push_back(object);
            object->setTimer(HashedString("$sai"), 200 + i * 37 % 2000);
            (void)object->setHSpeed(i % 3 - 1);
            (void)object->setVSpeed(i % 5 == 0 ? 1 : 0);
        }
        for (int p = 0; l % 2 == 0 && p < playerCount / 50; ++p)
            crowd.add(level, 64 + p * 20, 900);
    }
    engine.update(0.5);
    crowd.drain();
    std::vector<double> ticks;
    int64_t step = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine.update(0.5);
        ticks.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        crowd.drain();
        // Timers that ran out are set again now and then, as scripts keep them going.
        if (++step % 40 == 0)
            for (ScriptableLevelObject* object : objects)
                if (!object->hasFlags(ENTITY_STATUS_ASLEEP) && !object->hasTimers())
                    object->setTimer(HashedString("$sai"), 1000);
        state.ResumeTiming();
    }
    std::sort(ticks.begin(), ticks.end());
    if (!ticks.empty()) {
        state.counters["median_ms"] = ticks[ticks.size() / 2];
        state.counters["p99_ms"] = ticks[std::min(ticks.size() - 1, ticks.size() * 99 / 100)];
    }
    removeAll(engine, objects);
}
BENCHMARK(scriptedWorldTick)->Arg(0)->Arg(2000)->Iterations(400)->Unit(benchmark::kMillisecond);

} // namespace
