// Whoever is told when a script writes the shared table `server`: the engine.
#pragma once

#include "sgs/sgscript.h"

namespace Brivell {

class IServerTableHost {
public:
    virtual void onServerTableChanged(sgs_Variable key, sgs_Variable value) = 0;

protected:
    ~IServerTableHost() = default;
};

} // namespace Brivell
