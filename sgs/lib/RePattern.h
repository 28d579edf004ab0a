// Translation of the engine's regular expression syntax (`/body/modifiers`) into an equivalent
// PCRE2 pattern. Every construct is spelled out explicitly (bytes as \x{hh}, classes as byte
// ranges) so that PCRE2's own wider escapes and locale rules never apply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Brivell::sgs {

// Only the first nine groups capture; later groups still group.
constexpr int reMaxCaptures = 9;

struct RePattern {
    std::string pcre;
    bool caseless = false;
    int captureCount = 0;
};

// False with `error` set to the warning text (without the function prefix).
[[nodiscard]] bool translateRePattern(std::string_view pattern, RePattern& out, std::string& error);

} // namespace Brivell::sgs
