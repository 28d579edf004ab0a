// Player life: a sword swing in a level of 1,000 entities, one update of a power-3 explosion over
// 1,000 entities, and the update of a player carrying an object along its lift arc.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "engine/GetEngine.h"
#include "level/Level.h"
#include "level/QuarnExplosion.h"
#include "server/MorvaServer.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"
#include "tests/support/PlainNetObject.h"

using namespace Brivell;

namespace {

// A networked object that takes every hit, at once ready for the next one.
class Target : public Testing::PlainNetObject {
public:
    Target(Level* level, double x, double y)
        : PlainNetObject(ENTITY_KIND_OBJECT, level, x, y, 16)
    {
    }
    int32_t getCarryPower() const override { return -1; }
    bool onWasHit(const Rectangle&, AbstractLevelEntity*, double) override
    {
        removeTimer(blockSlays);
        return true;
    }

    const HashedString blockSlays {"_blockSlays"};
};

// 1,000 objects 48 pixels apart in a 2048-pixel level, and a server player without a client.
class World {
public:
    World()
        : engine(static_cast<MorvaServer*>(getEngine()))
    {
        level.setSize(2048, 2048);
        level.setState(LEVEL_STATE_READY);
        for (int i = 0; i < 1000; ++i) {
            auto* target = new Target(&level, 48.0 * (i % 40), 48.0 * (i / 40));
            (void)engine->addEntity(target, false);
            targets.push_back(target);
        }
        player = new PlayerServer(nullptr, 500, 500);
        player->setLevel(&level);
        (void)engine->addEntity(player, false);
    }
    ~World()
    {
        engine->removeEntity(player);
        for (Target* target : targets)
            engine->removeEntity(target);
        engine->deleteRemovedEntities();
    }

    MorvaServer* engine;
    Level level {nullptr, 0, 0, HashedString("bench.nw")};
    std::vector<Target*> targets;
    PlayerServer* player = nullptr;
};

// The swing and its first tick: the area's query and one hit.
void slay(benchmark::State& state)
{
    World world;
    PlayerServer& player = *world.player;
    player.setDir(3);
    const HashedString frozen("FROZEN");
    for (auto _ : state) {
        player.removeTimer(frozen);
        player.slay();
        player.updateSlay(0.5);
    }
}
BENCHMARK(slay);

// Both bars of a power-3 blast offered to what lies under them, none accepting the hit.
void explosionUpdate(benchmark::State& state)
{
    World world;
    QuarnExplosion blast(&world.level, 400, 400, 3, 31);
    for (auto _ : state)
        (void)blast.update(0.0);
}
BENCHMARK(explosionUpdate);

// The server player's whole update while it lifts an object: 9 ticks of arc, then lifted again.
void liftArcUpdate(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lift-bench-ani";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "liftbench.qani")
        << "SPRITE 0 HEAD 0 0 32 32\nSPRITE 1 BODY 0 0 32 32\nANI\n"
           "1 0 0, 0 0 -8\n1 0 0, 0 0 -8\n1 0 0, 0 0 -8\n1 0 0, 0 0 -8\n\nANIEND\n";
    World world;
    world.engine->getResourceManager().addSearchDirectory(dir.string());
    PlayerServer& player = *world.player;
    AniInstance& ani = *player.getAniInstance();
    (void)ani.setAni("liftbench.qani");
    for (int i = 0; i < 2000 && (!ani.getAni() || ani.getFramePosition() < 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Target* box = world.targets.front();
    for (auto _ : state) {
        if (player.getLiftTimer() <= 0)
            player.lift(box);
        (void)player.update(0.5);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(liftArcUpdate);

} // namespace
