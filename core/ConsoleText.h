// Outside text (from clients, accounts, world files) on its way to the operator's console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Brivell {

// How much of a name a console line shows.
constexpr size_t MaxShownNameBytes = 64;

// The text with every control character (below 0x20, 0x7F and the C1 controls U+0080-U+009F) and
// every byte that is not part of valid UTF-8 written as \xNN, so that no client can send escape
// sequences or line breaks to the operator's terminal; other UTF-8 text stays readable. A text
// longer than maxBytes shows its first maxBytes (not cutting a character) and then "...".
[[nodiscard]] std::string printable(std::string_view text, size_t maxBytes = std::string_view::npos);

} // namespace Brivell
