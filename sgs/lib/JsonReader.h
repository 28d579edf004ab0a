// Strict JSON text into a value graph for json_decode. Numbers are read digit by digit like the
// engine's own reader and become ints when integral and inside the int64 range.
#pragma once

#include "sgs/lib/DataGraph.h"

#include <string_view>

namespace Brivell::sgs {

// Nesting bound: json_decode reads whatever a script hands it, so recursion must stop somewhere.
constexpr size_t jsonMaxDepth = 256;

[[nodiscard]] bool readJson(std::string_view text, DataGraph& out);

} // namespace Brivell::sgs
