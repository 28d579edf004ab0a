// When the tick runs the script engine's cycle collector. The threshold moves with every run, so
// the next collection waits until GcThresholdStep more objects live than before the last one.
#pragma once

#include <cstdint>
#include <optional>

namespace Brivell {

inline constexpr double GcThresholdStep = 5000.0;
inline constexpr double InitialGcThreshold = 5000.0;

// The threshold after a collection when one is due for this many live objects, else nothing.
[[nodiscard]] inline std::optional<double> gcThresholdAfterCollection(int64_t liveObjects, double threshold)
{
    // The threshold is always a whole number between 5000 and 2^32 + 5000: the cast is exact.
    if (liveObjects <= int64_t(threshold))
        return std::nullopt;
    return double(liveObjects) + GcThresholdStep;
}

} // namespace Brivell
