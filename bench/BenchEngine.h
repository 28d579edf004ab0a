// An engine without a server for the benchmarks.
#pragma once

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"

namespace Brivell {

class BenchEngine : public MorvaEngine {
public:
    int run(int, char**) override { return 0; }
    void onServerTableChanged(sgs_Variable, sgs_Variable) override { }
};

// The server's engine, which objects and script members reach through getEngine, made ready for
// scripts once for every benchmark that needs it.
inline MorvaEngine& readyServerEngine()
{
    static MorvaEngine* const engine = [] {
        MorvaEngine* made = getEngine();
        made->init();
        return made;
    }();
    return *engine;
}

} // namespace Brivell
