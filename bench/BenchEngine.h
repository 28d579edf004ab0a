// An engine without a server for the benchmarks, and the server's own engine ready for scripts.
#pragma once

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"

namespace Brivell {

class BenchEngine : public MorvaEngine {
public:
    int run(int, char**) override { return 0; }
    void onServerTableChanged(sgs_Variable, sgs_Variable) override { }
};

// Objects reach the engine through getEngine: the server's, made ready for scripts once.
inline MorvaEngine& scriptEngine()
{
    static MorvaEngine* const engine = [] {
        MorvaEngine* made = getEngine();
        made->init();
        return made;
    }();
    return *engine;
}

} // namespace Brivell
