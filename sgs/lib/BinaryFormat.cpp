// Binary format strings, read left to right: digits build a count, `= < > @` choose the byte
// order, `+ -` the signedness, letters are items; whitespace is ignored.
#include "sgs/lib/BinaryFormat.h"

#include <bit>

namespace Brivell::sgs {

namespace {

// A count is clamped here so that a hostile format cannot ask for more than this many bytes.
constexpr size_t maxCount = 1u << 24;

} // namespace

size_t PackItem::width() const
{
    switch (type) {
    case 'c': return 1;
    case 'w': return 2;
    case 'l':
    case 'f': return 4;
    case 'q':
    case 'p':
    case 'd': return 8;
    default: return 1;
    }
}

size_t PackFormat::arguments() const
{
    size_t n = 0;
    for (const PackItem& i : items)
        n += i.arguments();
    return n;
}

size_t PackFormat::bytes() const
{
    size_t n = 0;
    for (const PackItem& i : items)
        n += i.bytes();
    return n;
}

PackFormat parsePackFormat(std::string_view text)
{
    constexpr bool hostBig = std::endian::native == std::endian::big;
    PackFormat out;
    bool big = hostBig;
    bool isSigned = false;
    size_t count = 0;
    bool haveCount = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            count = count * 10 + size_t(c - '0');
            if (count > maxCount)
                count = maxCount;
            haveCount = true;
            continue;
        }
        switch (c) {
        case '=': big = hostBig; break;
        case '<': big = false; break;
        case '>': big = true; break;
        case '@': big = !hostBig; break;
        case '+': isSigned = false; break;
        case '-': isSigned = true; break;
        case '#': out.separate = true; break;
        case ' ':
        case '\t':
        case '\r':
        case '\n': break;
        case 'c':
        case 'w':
        case 'l':
        case 'q':
        case 'p':
        case 'f':
        case 'd':
        case 's':
        case 'x':
            out.items.push_back({c, haveCount ? count : 1, big, isSigned});
            count = 0;
            haveCount = false;
            break;
        default:
            if (!out.invalidPosition)
                out.invalidPosition = int(i + 1);
            break;
        }
    }
    return out;
}

} // namespace Brivell::sgs
