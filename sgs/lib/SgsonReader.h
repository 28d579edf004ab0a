// SGSON text (serialization mode 3) into a value graph. The trusted form may name global
// functions to call (`event(true)`, `sym_get("print")`); the data-only form refuses them.
#pragma once

#include "sgs/lib/DataGraph.h"

#include <cstdint>
#include <string_view>

namespace Brivell::sgs {

enum class SgsonTrust : uint8_t { DataOnly, Trusted };

// Nesting bound for trusted text: deep enough for any real data, shallow enough for the C stack.
constexpr size_t sgsonTrustedDepth = 256;
constexpr DataLimits sgsonTrustedLimits {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, sgsonTrustedDepth};

// False on a syntax or limit error; errorPosition is then the byte offset where reading stopped.
[[nodiscard]] bool readSgson(
    std::string_view text, SgsonTrust trust, const DataLimits& limits, DataGraph& out, size_t& errorPosition);

} // namespace Brivell::sgs
