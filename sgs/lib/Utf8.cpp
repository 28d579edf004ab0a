// UTF-8 decoding and encoding for the string and JSON code.
#include "sgs/lib/Utf8.h"

namespace Brivell::sgs {

namespace {

constexpr uint32_t replacementChar = 0xFFFD;
constexpr uint32_t maxCodePoint = 0x10FFFF;

} // namespace

// The caller must keep pos below text.size(), since the lead byte is read before any bounds check;
// a lead byte from 0xF8 up, or a stray continuation byte, falls to the one-byte replacement.
Utf8Char decodeUtf8(std::string_view text, size_t pos)
{
    const auto lead = uint8_t(text[pos]);
    if (lead < 0x80)
        return {lead, 1};
    size_t length = 0;
    uint32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return {replacementChar, 1};
    }
    // A cut sequence takes every remaining byte, so a loop advancing by length ends at the text's
    // end: "\xE2\x82" at pos 0 gives {0xFFFD, 2}.
    if (text.size() - pos < length)
        return {replacementChar, text.size() - pos};
    for (size_t i = 1; i < length; ++i) {
        const auto c = uint8_t(text[pos + i]);
        if ((c & 0xC0) != 0x80)
            return {replacementChar, length};
        // Each continuation adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, length};
}

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp > maxCodePoint)
        cp = replacementChar;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        // Only code points up to 0x10FFFF reach here after the clamp, so cp >> 18 is at most 4 and
        // the lead byte at most 0xF4.
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace Brivell::sgs
