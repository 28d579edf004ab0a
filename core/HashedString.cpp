/*
 * Computes the strided FNV-1a hash and keeps each HashedString's stored hash in step with its text
 * whenever the text is replaced.
 */
#include "core/HashedString.h"

#include <algorithm>

namespace Brivell {

uint32_t stridedHash(std::string_view text)
{
    const size_t n = std::min(text.find('\0'), text.size());
    // A 300-byte text gives stride 3 and samples 100 bytes (0, 3, … 297).
    const size_t stride = n / 127 + 1;
    uint32_t h = HashedString::EmptyHash;
    for (size_t i = 0; i < n; i += stride)
        h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
    return h;
}

void HashedString::setText(std::string text)
{
    text_ = std::move(text);
    hash_ = stridedHash(text_);
}

} // namespace Brivell
