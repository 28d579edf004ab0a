// Writing the level message: a 64 x 64-tile level with four layers, 20 signs and 50 local objects.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/ByteBuffer.h"
#include "level/Level.h"
#include "level/LevelContentsClient.h"
#include "level/Sign.h"
#include "level/Tilemap.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

struct BenchClass {
    std::string name;
};

class BenchClient : public LevelContentsClient {
public:
    void sendNpcClass(NpcClass&) override { }
    std::string_view getNpcClassName(const NpcClass& npcClass) const override
    {
        // Every non-null class pointer given to the level here is a BenchClass cast to NpcClass,
        // so the name is read back from that object.
        return reinterpret_cast<const BenchClass&>(npcClass).name;
    }
};

// The record lines the level prints go to /dev/null while it lives, so they cost what they
// cost a server whose console is redirected.
class QuietStdout {
public:
    QuietStdout()
    {
        // Flushing first sends already-buffered output to the real stdout before the redirect.
        std::fflush(stdout);
        // The original descriptor is kept so the destructor can restore it. The /dev/null
        // descriptor is closed once it has been duplicated onto stdout.
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        // This flush makes lines written while quiet go to /dev/null before stdout is restored.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    int saved;
};

void writeLevelContents(benchmark::State& state)
{
    TestLevelHost host(false);
    Level level(&host, 0, 0, "bench.nw");
    level.setSize(1024, 1024);
    level.setTilesetImage("tiles.png");
    for (uint32_t index = 0; index < 4; ++index)
        level.getOrCreateLayer(index)->fill(makeTileValue(index, 3, 0));
    for (int i = 0; i < 20; ++i) {
        auto sign = std::make_unique<Sign>(i * 32, 64, 32, 16);
        sign->text = "A sign of about sixty bytes, like most signs of a level " + std::to_string(i);
        level.addSign(std::move(sign));
    }
    BenchClass chest {"chest"};
    for (int i = 0; i < 50; ++i)
        level.getLocalObjects().push_back(
            {"chest.png", i % 2 ? reinterpret_cast<NpcClass*>(&chest) : nullptr, i * 16.0, 128, 32, 32, {}});
    BenchClient client;
    // It is created after the level is filled, so only output from the timed writes is discarded.
    QuietStdout quiet;
    uint32_t bodySize = 0;
    for (auto _ : state) {
        // A fresh buffer each iteration makes out.size() the size of one written message.
        ByteBuffer out(uint8_t(4));
        benchmark::DoNotOptimize(level.writeContents(client, out));
        bodySize = out.size();
    }
    state.counters["bodyBytes"] = bodySize;
}

} // namespace

BENCHMARK(writeLevelContents)->Unit(benchmark::kMicrosecond);
