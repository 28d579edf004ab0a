// UTF-8 as the string library reads and writes it: no overlong or surrogate checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Brivell::sgs {

// Decodes one UTF-8 sequence at `text[pos]`: the code point (65533 for a bad or cut sequence)
// and the bytes it takes (a bad lead byte takes one, a bad sequence its whole length).
struct Utf8Char {
    uint32_t codePoint;
    size_t length;
};
[[nodiscard]] Utf8Char decodeUtf8(std::string_view text, size_t pos);
void appendUtf8(std::string& out, uint32_t codePoint);

} // namespace Brivell::sgs
