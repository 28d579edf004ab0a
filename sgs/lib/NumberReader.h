// The engine's one number reader, as scripts see it in literals, conversions and SGSON text.
// Its results are not correctly rounded on purpose: the bits reach serialized data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Brivell::sgs {

struct NumberRead {
    enum class Kind : uint8_t { None, Int, Real };
    Kind kind = Kind::None;
    int64_t intValue = 0;
    double realValue = 0.0;
    size_t consumed = 0; // 0 when the text is not a number
};

[[nodiscard]] NumberRead readNumber(const char* p, const char* end);

} // namespace Brivell::sgs
