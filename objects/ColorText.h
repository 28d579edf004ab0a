// Body colours as account files keep them: eight hexadecimal digits, r, g, b and a.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Brivell {

// r << 24 | g << 16 | b << 8 | a from the pairs at 0, 2, 4 and 6. Each pair reads like a
// base-16 number (leading white space, a sign, digits up to the first other character); a pair
// with no digit, or missing from a short text, is 0.
[[nodiscard]] uint32_t parseColorText(std::string_view text);
// Eight upper-case hexadecimal digits.
[[nodiscard]] std::string formatColorText(uint32_t rgba);

} // namespace Brivell
