/*
 * Turns outside text into what the console may show, one UTF-8 sequence at a time: sequenceLength
 * finds a well-formed sequence at the front, isControl picks out control characters among them,
 * and appendEscaped writes any other piece as \xNN per byte. A byte that starts no valid sequence
 * is escaped alone and scanning resumes at the next byte, so one bad byte never swallows the valid
 * text after it.
 */
#include "core/ConsoleText.h"

#include <algorithm>
#include <cstdint>

namespace Brivell {

namespace {

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the front of text (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF); 0 when it is not one.
size_t sequenceLength(std::string_view text)
{
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 and F0 narrow the second byte to reject overlong forms, ED to reject surrogates, F4
        // to stay at or below U+10FFFF; e.g. E0 80 80 fails since 0x80 is below 0xA0.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // Testing the size first keeps a sequence cut off at the end of text from being read past it.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (!isContinuation(byte(i)))
            return 0;
    return length;
}

bool isControl(std::string_view sequence)
{
    const auto lead = uint8_t(sequence[0]);
    if (sequence.size() == 1)
        return lead < 0x20 || lead == 0x7F;
    return lead == 0xC2 && uint8_t(sequence[1]) <= 0x9F; // U+0080 to U+009F
}

void appendEscaped(std::string& out, std::string_view bytes)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = uint8_t(c);
        out += "\\x";
        out += Hex[byte >> 4];
        out += Hex[byte & 0xF];
    }
}

} // namespace

std::string printable(std::string_view text, size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = sequenceLength(text.substr(at));
        const std::string_view piece = text.substr(at, length == 0 ? 1 : length);
        // maxBytes counts input bytes and a piece is never split: with maxBytes 3, "ab€" stops
        // before the three-byte € and gives "ab...". Escaped output can exceed maxBytes, since
        // each byte becomes four characters.
        if (at + piece.size() > maxBytes)
            break;
        if (length == 0 || isControl(piece))
            appendEscaped(out, piece);
        else
            out += piece;
        at += piece.size();
    }
    if (at < text.size())
        out += "...";
    return out;
}

} // namespace Brivell
