/*
 * Level links: the rectangle and edge flag set at construction, and the destination position
 * worked out for one entity from the link's two position texts.
 */
#include "level/LevelLink.h"

#include <cmath>

#include "core/TextHelpers.h"
#include "level/AbstractLevelEntity.h"
#include "level/Level.h"

namespace Brivell {

namespace {

// relative: the entity's position in its level. keep: the text that keeps it ("playerx"/"playery").
double destination(std::string_view text, std::string_view keep, double relative, bool roundUp)
{
    // "playerx" or "playery" keeps the entity's position relative to its level.
    if (text == keep)
        return relative;
    const size_t sign = findFirstOfSign(text);
    const bool offset = sign != std::string_view::npos;
    // With a sign, the text from the sign onward is an offset in tiles: "+2.5" with a relative
    // position of 100 rounds up to 3 and gives 148. Without a sign, the number is an absolute tile
    // count times 16.
    double tiles = readReal(offset ? text.substr(sign) : text);
    if (roundUp)
        tiles = std::ceil(tiles);
    return offset ? relative + tiles * 16 : tiles * 16;
}

} // namespace

LevelLink::LevelLink(double x, double y, uint32_t width, uint32_t height, uint8_t edge)
    : x(x)
    , y(y)
    , width(width)
    , height(height)
    , edge(edge)
{
}

double LevelLink::getDestinationX(const AbstractLevelEntity& entity) const
{
    const Level* level = entity.getLevel();
    // An entity with no level is taken as relative to (0, 0).
    const double relX = entity.getX() - (level ? level->getX() : 0.0);
    return destination(destinationX.text(), "playerx", relX, roundUp != 0);
}

double LevelLink::getDestinationY(const AbstractLevelEntity& entity) const
{
    const Level* level = entity.getLevel();
    const double relY = entity.getY() - (level ? level->getY() : 0.0);
    return destination(destinationY.text(), "playery", relY, roundUp != 0);
}

bool isLevelLink(StaticLevelEntity* item, void*) { return item->getKind() == ENTITY_KIND_LINK; }

size_t findFirstOfSign(std::string_view text) { return text.find_first_of("+-"); }

} // namespace Brivell
