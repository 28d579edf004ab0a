// An engine without a server for the benchmarks.
#pragma once

#include "engine/MorvaEngine.h"

namespace Brivell {

class BenchEngine : public MorvaEngine {
public:
    int run(int, char**) override { return 0; }
    void onServerTableChanged(sgs_Variable, sgs_Variable) override { }
};

} // namespace Brivell
