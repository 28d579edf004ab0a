// fmt_pack / fmt_unpack format strings: counts, byte order, signedness and item letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Brivell::sgs {

struct PackItem {
    char type; // c w l q p f d s x
    size_t count; // repeats; the byte size for s and x
    bool bigEndian;
    bool isSigned;
    [[nodiscard]] size_t width() const; // bytes of one value (s, x: 1)
    [[nodiscard]] size_t arguments() const { return type == 'x' ? 0 : type == 's' ? 1 : count; }
    [[nodiscard]] size_t bytes() const { return type == 's' || type == 'x' ? count : count * width(); }
};

struct PackFormat {
    std::vector<PackItem> items;
    bool separate = false; // '#': unpack returns the values one by one
    int invalidPosition = 0; // 1-based position of the first unknown character, 0 if none
    [[nodiscard]] size_t arguments() const;
    [[nodiscard]] size_t bytes() const;
};

[[nodiscard]] PackFormat parsePackFormat(std::string_view text);

} // namespace Brivell::sgs
