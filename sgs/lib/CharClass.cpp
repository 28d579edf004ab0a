// Character class parsing for fmt_charcc, fmt_custom_encode and the stream parser.
#include "sgs/lib/CharClass.h"

namespace Brivell::sgs {

bool parseCharClass(std::string_view text, CharClass& out)
{
    out.bytes.reset();
    bool invert = false;
    // A leading '^' is applied after parsing by flipping every bit, so "^a" matches every byte
    // except 'a'.
    if (!text.empty() && text[0] == '^') {
        invert = true;
        text.remove_prefix(1);
    }
    // With "^" alone all bits are set here and then flipped at the end, so that class matches
    // nothing.
    if (text.empty())
        out.bytes.set();
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            out.bytes.set('-');
            i += 2;
        } else if (i + 2 < text.size() && text[i + 1] == '-') {
            const auto lo = static_cast<unsigned char>(text[i]), hi = static_cast<unsigned char>(text[i + 2]);
            if (hi < lo)
                return false;
            // c is a wider unsigned, so a range ending at byte 255 still stops.
            for (unsigned c = lo; c <= hi; ++c)
                out.bytes.set(c);
            i += 3;
        } else {
            out.bytes.set(static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    if (invert)
        out.bytes.flip();
    return true;
}

bool loadCharClass(sgs_Context* C, std::string_view text, CharClass& out)
{
    if (parseCharClass(text, out))
        return true;
    sgs_Msg(C, SGS_WARNING, "error in character class");
    return false;
}

} // namespace Brivell::sgs
