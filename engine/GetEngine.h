// The one road to the engine object. The server defines it: the first call makes the engine.
#pragma once

namespace Brivell {

class MorvaEngine;

[[nodiscard]] MorvaEngine* getEngine();

} // namespace Brivell
