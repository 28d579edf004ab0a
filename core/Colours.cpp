/*
 * Builds, on first use, a lookup from colour names to packed RGBA values, taking them from a fixed
 * table of names with 24-bit RGB values and making each opaque. lookupColourName reads that one
 * map, so every caller shares it for the whole run. A missing name still gives a usable value,
 * opaque black, together with false.
 */
#include "core/Colours.h"

namespace Brivell {

namespace {

// Holds a name and its colour as 0xRRGGBB, before packing.
struct NamedColour {
    const char* name;
    uint32_t rgb;
};

// The web colour names, with gray spellings only, without fuchsia (magenta has its colour) and
// without rebeccapurple.
constexpr NamedColour NamedColourList[] = {
    {"maroon", 0x800000},
    {"darkred", 0x8B0000},
    {"brown", 0xA52A2A},
    {"firebrick", 0xB22222},
    {"crimson", 0xDC143C},
    {"red", 0xFF0000},
    {"tomato", 0xFF6347},
    {"coral", 0xFF7F50},
    {"indianred", 0xCD5C5C},
    {"lightcoral", 0xF08080},
    {"darksalmon", 0xE9967A},
    {"salmon", 0xFA8072},
    {"lightsalmon", 0xFFA07A},
    {"orangered", 0xFF4500},
    {"darkorange", 0xFF8C00},
    {"orange", 0xFFA500},
    {"gold", 0xFFD700},
    {"darkgoldenrod", 0xB8860B},
    {"goldenrod", 0xDAA520},
    {"palegoldenrod", 0xEEE8AA},
    {"darkkhaki", 0xBDB76B},
    {"khaki", 0xF0E68C},
    {"olive", 0x808000},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
    {"darkolivegreen", 0x556B2F},
    {"olivedrab", 0x6B8E23},
    {"lawngreen", 0x7CFC00},
    {"chartreuse", 0x7FFF00},
    {"greenyellow", 0xADFF2F},
    {"darkgreen", 0x006400},
    {"green", 0x008000},
    {"forestgreen", 0x228B22},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"lightgreen", 0x90EE90},
    {"palegreen", 0x98FB98},
    {"darkseagreen", 0x8FBC8F},
    {"mediumspringgreen", 0x00FA9A},
    {"springgreen", 0x00FF7F},
    {"seagreen", 0x2E8B57},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumseagreen", 0x3CB371},
    {"lightseagreen", 0x20B2AA},
    {"darkslategray", 0x2F4F4F},
    {"teal", 0x008080},
    {"darkcyan", 0x008B8B},
    {"aqua", 0x00FFFF},
    {"cyan", 0x00FFFF},
    {"lightcyan", 0xE0FFFF},
    {"darkturquoise", 0x00CED1},
    {"turquoise", 0x40E0D0},
    {"mediumturquoise", 0x48D1CC},
    {"paleturquoise", 0xAFEEEE},
    {"aquamarine", 0x7FFFD4},
    {"powderblue", 0xB0E0E6},
    {"cadetblue", 0x5F9EA0},
    {"steelblue", 0x4682B4},
    {"cornflowerblue", 0x6495ED},
    {"deepskyblue", 0x00BFFF},
    {"dodgerblue", 0x1E90FF},
    {"lightblue", 0xADD8E6},
    {"skyblue", 0x87CEEB},
    {"lightskyblue", 0x87CEFA},
    {"midnightblue", 0x191970},
    {"navy", 0x000080},
    {"darkblue", 0x00008B},
    {"mediumblue", 0x0000CD},
    {"blue", 0x0000FF},
    {"royalblue", 0x4169E1},
    {"blueviolet", 0x8A2BE2},
    {"indigo", 0x4B0082},
    {"darkslateblue", 0x483D8B},
    {"slateblue", 0x6A5ACD},
    {"mediumslateblue", 0x7B68EE},
    {"mediumpurple", 0x9370DB},
    {"darkmagenta", 0x8B008B},
    {"darkviolet", 0x9400D3},
    {"darkorchid", 0x9932CC},
    {"mediumorchid", 0xBA55D3},
    {"purple", 0x800080},
    {"thistle", 0xD8BFD8},
    {"plum", 0xDDA0DD},
    {"violet", 0xEE82EE},
    {"magenta", 0xFF00FF},
    {"orchid", 0xDA70D6},
    {"mediumvioletred", 0xC71585},
    {"palevioletred", 0xDB7093},
    {"deeppink", 0xFF1493},
    {"hotpink", 0xFF69B4},
    {"lightpink", 0xFFB6C1},
    {"pink", 0xFFC0CB},
    {"antiquewhite", 0xFAEBD7},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"blanchedalmond", 0xFFEBCD},
    {"wheat", 0xF5DEB3},
    {"cornsilk", 0xFFF8DC},
    {"lemonchiffon", 0xFFFACD},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightyellow", 0xFFFFE0},
    {"saddlebrown", 0x8B4513},
    {"sienna", 0xA0522D},
    {"chocolate", 0xD2691E},
    {"peru", 0xCD853F},
    {"sandybrown", 0xF4A460},
    {"burlywood", 0xDEB887},
    {"tan", 0xD2B48C},
    {"rosybrown", 0xBC8F8F},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"peachpuff", 0xFFDAB9},
    {"mistyrose", 0xFFE4E1},
    {"lavenderblush", 0xFFF0F5},
    {"linen", 0xFAF0E6},
    {"oldlace", 0xFDF5E6},
    {"papayawhip", 0xFFEFD5},
    {"seashell", 0xFFF5EE},
    {"mintcream", 0xF5FFFA},
    {"slategray", 0x708090},
    {"lightslategray", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lavender", 0xE6E6FA},
    {"floralwhite", 0xFFFAF0},
    {"aliceblue", 0xF0F8FF},
    {"ghostwhite", 0xF8F8FF},
    {"honeydew", 0xF0FFF0},
    {"ivory", 0xFFFFF0},
    {"azure", 0xF0FFFF},
    {"snow", 0xFFFAFA},
    {"black", 0x000000},
    {"dimgray", 0x696969},
    {"gray", 0x808080},
    {"darkgray", 0xA9A9A9},
    {"silver", 0xC0C0C0},
    {"lightgray", 0xD3D3D3},
    {"gainsboro", 0xDCDCDC},
    {"whitesmoke", 0xF5F5F5},
    {"white", 0xFFFFFF},
};
// The build fails if entries are added or removed without this count being updated.
static_assert(std::size(NamedColourList) == 139);

} // namespace

const std::unordered_map<HashedString, uint32_t, HashedStringHash>& NAMED_COLOURS()
{
    // The lambda runs once, when the function is first called. C++ makes initialising a
    // function-local static safe when several threads make that first call at once.
    static const auto table = [] {
        std::unordered_map<HashedString, uint32_t, HashedStringHash> map;
        for (const NamedColour& c : NamedColourList)
            map.emplace(HashedString(c.name), packColour(c.rgb >> 16, c.rgb >> 8, c.rgb, 0xFF));
        return map;
    }();
    return table;
}

bool lookupColourName(const HashedString& name, uint32_t& colour)
{
    const auto& table = NAMED_COLOURS();
    // Names are matched by HashedString equality against the lowercase names in the table.
    if (const auto it = table.find(name); it != table.end()) {
        colour = it->second;
        return true;
    }
    // 0xFF is packColour(0, 0, 0, 255), so a caller that ignores the result still draws opaque
    // black.
    colour = 0xFF;
    return false;
}

} // namespace Brivell
