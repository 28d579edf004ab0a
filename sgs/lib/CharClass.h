// The fmt library's character classes: `[^]` then bytes and ranges `a-z`, `--` for '-' itself;
// an empty class matches every byte.
#pragma once

#include "sgs/sgscript.h"

#include <bitset>
#include <string_view>

namespace Brivell::sgs {

struct CharClass {
    std::bitset<256> bytes;
    [[nodiscard]] bool matches(unsigned char c) const { return bytes.test(c); }
};

// False for a malformed class (a reversed range).
[[nodiscard]] bool parseCharClass(std::string_view text, CharClass& out);

// The same for a class a script passed: false after the warning.
[[nodiscard]] bool loadCharClass(sgs_Context* C, std::string_view text, CharClass& out);

} // namespace Brivell::sgs
