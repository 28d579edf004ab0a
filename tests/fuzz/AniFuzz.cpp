// Animation scripts from the world folders: any text reads without a crash, and every resource
// the animation takes from the cache goes back when it is freed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Ani.h"
#include "core/ResourceManager.h"

namespace {

uint64_t fuzzClock = 0;

Brivell::ResourceManager& cache()
{
    static Brivell::ResourceManager manager([] { return fuzzClock; });
    return manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            line += char(data[i]);
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty())
        lines.push_back(line);
    {
        Brivell::Ani ani(Brivell::HashedString("fuzz.qani"), cache());
        ani.parse(lines);
    }
    fuzzClock += 1000000; // every released resource has expired by the next sweep
    cache().sweepExpired();
    return 0;
}
