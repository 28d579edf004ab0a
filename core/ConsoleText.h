// Outside text (from clients, accounts, world files) on its way to the operator's console.
#pragma once

#include <string>
#include <string_view>

namespace Brivell {

// The text with every byte below 0x20 and 0x7F written as \xNN, so that no client can send
// escape sequences or line breaks to the operator's terminal.
[[nodiscard]] std::string printable(std::string_view text);

} // namespace Brivell
