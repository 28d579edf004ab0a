// Format items: integer bases print the two's-complement bits except for `d`, reals go through
// C printf with the precision, strings are cut to the precision, then the width pads.
#include "sgs/lib/TextFormat.h"

#include "sgs/lib/LibSupport.h"

#include <cstdio>

namespace Brivell::sgs {

namespace {

// Widths and precisions beyond this are refused rather than turned into huge strings.
constexpr int maxFieldDigits = 6;

// Reads a run of decimal digits at pos into out and advances pos. An empty run succeeds with out
// at 0, so an absent width reads as 0 and a bare '.' gives precision 0. A seventh digit fails
// before it is added, so "999999" is accepted and "1234567" is refused, which keeps out far below
// int overflow.
bool readCount(std::string_view text, size_t& pos, int& out)
{
    const size_t start = pos;
    out = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (pos - start >= size_t(maxFieldDigits))
            return false;
        out = out * 10 + (text[pos++] - '0');
    }
    return true;
}

// Builds the digits most significant first by prepending v % base each round, and the do-while
// makes v == 0 print "0". For example, v = 10 in base 2 prepends 0, 1, 0, 1 and gives "1010".
std::string inBase(uint64_t v, unsigned base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v % base]);
        v /= base;
    } while (v);
    return s;
}

} // namespace

size_t parseFormatItem(std::string_view text, FormatItem& item)
{
    // The first character picks the kind of item. Any other character means there is no item, and
    // that includes '}' for an empty item.
    if (text.empty() || std::string_view("bodxXfgGeEsc").find(text[0]) == std::string_view::npos)
        return 0;
    item = FormatItem();
    item.type = text[0];
    size_t pos = 1;
    // The parts come in a fixed order: width, then .precision, then r, then p with one pad
    // character. For example, "x8p0}" gives type x, width 8 and padChar '0', and returns 4, the
    // index of '}'.
    if (!readCount(text, pos, item.width))
        return 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!readCount(text, pos, item.precision))
            return 0;
    }
    if (pos < text.size() && text[pos] == 'r') {
        item.padRight = true;
        ++pos;
    }
    if (pos < text.size() && text[pos] == 'p') {
        // A trailing p with nothing after it has no pad character to take.
        if (pos + 1 >= text.size())
            return 0;
        item.padChar = text[pos + 1];
        pos += 2;
    }
    if (pos >= text.size() || text[pos] != '}')
        return 0;
    return pos;
}

bool formatArgument(sgs_Context* C, sgs_StkIdx arg, const FormatItem& item, std::string& out)
{
    if (!sgs_IsValidIndex(C, arg))
        return false;
    std::string text;
    switch (item.type) {
    case 'b':
    case 'o':
    case 'd':
    case 'x':
    case 'X': {
        sgs_Int v = 0;
        if (!sgs_ParseInt(C, arg, &v))
            return false;
        // For d, a negative value is negated in unsigned arithmetic, so even the most negative
        // value gets a magnitude. The other bases print the raw 64-bit pattern, so -1 with x gives
        // sixteen f digits.
        if (item.type == 'd')
            text = v < 0 ? std::string("-").append(inBase(0 - uint64_t(v), 10, false))
                         : inBase(uint64_t(v), 10, false);
        else
            text = inBase(uint64_t(v), item.type == 'b' ? 2 : item.type == 'o' ? 8 : 16, item.type == 'X');
        break;
    }
    case 's': {
        char* s = nullptr;
        sgs_SizeVal size = 0;
        if (!sgs_ParseString(C, arg, &s, &size))
            return false;
        text.assign(s, size_t(size));
        // The precision cuts the string by bytes, and the default -1 keeps the whole string.
        if (item.precision >= 0 && size_t(item.precision) < text.size())
            text.resize(size_t(item.precision));
        break;
    }
    case 'c': text = stringForm(C, sgs_StackItem(C, arg)); break;
    default: {
        sgs_Real v = 0;
        if (!sgs_ParseReal(C, arg, &v))
            return false;
        // Builds a "%.*<type>" spec so the precision travels as an argument, with 6 as the
        // default. The first snprintf only measures the length; the buffer gets one extra byte for
        // the terminator, which is then cut off.
        const char spec[] = {'%', '.', '*', item.type, 0};
        const int precision = item.precision >= 0 ? item.precision : 6;
        const int n = std::snprintf(nullptr, 0, spec, precision, v);
        text.resize(size_t(n) + 1);
        std::snprintf(text.data(), text.size(), spec, precision, v);
        text.resize(size_t(n));
        break;
    }
    }
    // The width is a minimum and never cuts text. For example, width 5 with "42" adds three pad
    // characters on the left, or on the right when r was given.
    const size_t padding = size_t(item.width) > text.size() ? size_t(item.width) - text.size() : 0;
    if (!item.padRight)
        out.append(padding, item.padChar);
    out += text;
    if (item.padRight)
        out.append(padding, item.padChar);
    return true;
}

// Returns the index of the first real argument: 1 when stack item 0 is an int or a real, and 0
// otherwise.
sgs_StkIdx skipSizeHint(sgs_Context* C)
{
    const uint32_t type = sgs_ItemType(C, 0);
    return type == SGS_VT_INT || type == SGS_VT_REAL ? 1 : 0;
}

} // namespace Brivell::sgs
