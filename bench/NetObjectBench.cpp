// Networked entities: the batched property message to the players that watch an entity, the
// introductions when a player meets many objects, and the removal of an entity many viewers know.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/ByteBuffer.h"
#include "level/Level.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/INetworkRelay.h"
#include "tests/support/PlainNetObject.h"

using namespace Brivell;

namespace {

class BenchNetEntity : public Testing::PlainNetObject {
public:
    explicit BenchNetEntity(EntityKind kind, Level* level = nullptr)
        : PlainNetObject(kind, level, 0, 0, 32)
    {
    }
    void writeFullState(AdvancedLevelObject*, ByteBuffer& out) override
    {
        out.writeU24(networkId);
        for (uint32_t id : {PROP_X, PROP_Y, PROP_DIR, PROP_HSPEED, PROP_VSPEED}) {
            out.writeU8(id);
            (void)writeProperty(id, out, nullptr);
        }
    }

    // What the connection would send: messages are appended to one queue per player.
    ByteBuffer queue;
};

// Appends each message to the receiver's queue, as a connection does; the queue is emptied when
// it grows, so the cost stays that of an append.
class QueueRelay : public INetworkRelay {
public:
    QueueRelay() { AdvancedLevelObject::setRelay(this); }
    ~QueueRelay() override { AdvancedLevelObject::setRelay(nullptr); }
    void addWatcher(Level&, AdvancedLevelObject&) override { }
    void removeWatcher(Level&, AdvancedLevelObject&) override { }
    void sendPacket(AbstractLevelEntity& player, const ByteBuffer& message, bool) override
    {
        ByteBuffer& queue = static_cast<BenchNetEntity&>(player).queue;
        if (queue.size() > 4096) // about what a connection sends in one tick
            queue.clear();
        queue.appendBuffer(message);
    }
};

std::vector<std::unique_ptr<BenchNetEntity>> makeEntities(int count, EntityKind kind)
{
    std::vector<std::unique_ptr<BenchNetEntity>> entities;
    for (int i = 0; i < count; ++i) {
        entities.push_back(std::make_unique<BenchNetEntity>(kind));
        entities.back()->networkId = uint32_t(i + 1);
    }
    return entities;
}

// An entity with five marked properties sends them to the players of the level it watches: the
// message is built once and appended to each player's queue.
void propertyUpdates(benchmark::State& state)
{
    const int count = int(state.range(0));
    QueueRelay relay;
    Level level(nullptr, 0, 0, HashedString("bench"));
    std::vector<std::unique_ptr<BenchNetEntity>> players;
    for (int i = 0; i < count; ++i) {
        players.push_back(std::make_unique<BenchNetEntity>(ENTITY_KIND_PLAYER, &level));
        level.addEntity(players.back().get());
    }
    BenchNetEntity sender(ENTITY_KIND_OBJECT, &level);
    sender.networkId = 77;
    (void)sender.updateWatchedLevels(false);
    for (auto _ : state) {
        for (uint32_t id : {PROP_X, PROP_Y, PROP_DIR, PROP_HSPEED, PROP_VSPEED})
            sender.markPropertyChanged(id, true);
        sender.sendPropertyUpdates();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    for (const auto& player : players)
        level.removeEntity(player.get());
}
BENCHMARK(propertyUpdates)->Arg(1)->Arg(100)->Arg(1000);

// One player meets a level of objects: each object stamps it and writes its creation data; on the
// second pass, with nothing changed, each finds that the player has seen it already.
void introductions(benchmark::State& state)
{
    const int count = int(state.range(0));
    QueueRelay relay;
    const auto objects = makeEntities(count, ENTITY_KIND_OBJECT);
    BenchNetEntity player(ENTITY_KIND_PLAYER);
    ByteBuffer message;
    for (auto _ : state) {
        for (const auto& object : objects) {
            if (object->introduceTo(player, message) != AdvancedLevelObject::Introduction::Nothing)
                relay.sendPacket(player, message, false);
        }
        state.PauseTiming();
        for (const auto& object : objects)
            object->forgetKnown(player);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(introductions)->Arg(1000)->Unit(benchmark::kMicrosecond);

void introductionsUnchanged(benchmark::State& state)
{
    const int count = int(state.range(0));
    const auto objects = makeEntities(count, ENTITY_KIND_OBJECT);
    BenchNetEntity player(ENTITY_KIND_PLAYER);
    ByteBuffer message;
    for (const auto& object : objects)
        (void)object->markKnown(player);
    for (auto _ : state)
        for (const auto& object : objects)
            benchmark::DoNotOptimize(object->introduceTo(player, message));
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(introductionsUnchanged)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The removal notice of an entity that 1,000 players know and that knows them: each is told and
// forgets it, found through the maps themselves, without a walk of the world.
void removalKnownByViewers(benchmark::State& state)
{
    const int count = int(state.range(0));
    QueueRelay relay;
    const auto viewers = makeEntities(count, ENTITY_KIND_PLAYER);
    for (auto _ : state) {
        state.PauseTiming();
        auto removed = std::make_unique<BenchNetEntity>(ENTITY_KIND_OBJECT);
        for (const auto& viewer : viewers) {
            (void)removed->markKnown(*viewer);
            (void)viewer->markKnown(*removed);
        }
        state.ResumeTiming();
        removed->onRemoved();
        removed.reset();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(removalKnownByViewers)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
