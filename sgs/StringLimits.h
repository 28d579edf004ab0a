// The largest string: its size is a signed 32-bit count wherever scripts and natives see it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Brivell::sgs {

constexpr size_t MAX_STRING_SIZE = size_t(INT32_MAX);

} // namespace Brivell::sgs
