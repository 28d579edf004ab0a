/*
 * Checks lookupColourName and packColour. Known names, including two names for one colour, return
 * true with the colour packed as red, green, blue, alpha from high byte to low. Names not in the
 * table, wrongly cased names and the empty name return false, and the table has 139 entries.
 */
#include <gtest/gtest.h>

#include "core/Colours.h"

using namespace Brivell;

TEST(Colours, LookupByName)
{
    struct Case {
        const char* name;
        bool found;
        uint32_t colour;
    };
    const Case cases[] = {
        {"maroon", true, 0x800000FF},
        {"white", true, 0xFFFFFFFF},
        {"black", true, 0x000000FF},
        {"cyan", true, 0x00FFFFFF},
        {"aqua", true, 0x00FFFFFF},
        {"magenta", true, 0xFF00FFFF},
        {"rebeccapurple", false, 0xFF},
        {"grey", false, 0xFF},
        {"fuchsia", false, 0xFF},
        {"Red", false, 0xFF},
        {"", false, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 12345, so each case shows that the lookup writes the output, which a
        // miss sets to 0xFF.
        uint32_t colour = 12345;
        EXPECT_EQ(lookupColourName(HashedString(c.name), colour), c.found);
        EXPECT_EQ(colour, c.colour);
    }
    EXPECT_EQ(NAMED_COLOURS().size(), 139u);
    EXPECT_EQ(packColour(0x80, 0, 0, 0xFF), 0x800000FFu);
}
