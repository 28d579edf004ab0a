// The common methods that look at the level around the object: its tiles, what blocks, who and
// what stands in an area, what the object can see, and the hits it deals there.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/HashedString.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "level/Overworld.h"
#include "level/Tilemap.h"
#include "objects/ObjectEvents.h"
#include "objects/ObjectScriptMembers.h"
#include "objects/ObjectScriptMethods.h"
#include "objects/ScriptMemberSupport.h"
#include "objects/ScriptableLevelObject.h"

namespace Brivell::objectMethods {

namespace {

// The layer and cell of world tile (tx, ty); null when there is no level or no such layer.
Tilemap* tileCell(AdvancedLevelObject& entity, sgs_Int tx, sgs_Int ty, sgs_Int layerIndex, uint32_t& column,
    uint32_t& row, bool& inside)
{
    const double px = double(tx) * 16.0;
    const double py = double(ty) * 16.0;
    Level* level = levelForPoint(entity, px, py, 16, true);
    if (!level || layerIndex < 0 || layerIndex > sgs_Int(UINT32_MAX))
        return nullptr;
    Tilemap* layer = level->getLayer(uint32_t(layerIndex));
    if (!layer)
        return nullptr;
    // Compared in doubles: a cell left of or above the level is outside like one beyond it.
    const double c = std::trunc((px - level->getX()) / 16.0);
    const double r = std::trunc((py - level->getY()) / 16.0);
    inside = c >= 0 && r >= 0 && c < layer->getWidthTiles() && r < layer->getHeightTiles();
    column = inside ? uint32_t(c) : 0;
    row = inside ? uint32_t(r) : 0;
    return layer;
}

bool isOtherObject(AbstractLevelEntity* entity, void* self)
{
    return entity != self && entity->getKind() == ENTITY_KIND_OBJECT;
}

bool isOtherEntity(AbstractLevelEntity* entity, void* self) { return entity != self; }

// The methods over an area (x, y [w, h]): null without a level, else the one value Answer pushes.
template <void (*Answer)(sgs_Context*, AdvancedLevelObject*, Level&, const Rectangle&)>
int areaMethod(sgs_Context* C)
{
    double x = 0, y = 0;
    sgs_Int w = -1, h = -1;
    AdvancedLevelObject* entity = loadThis(C, "@vrr|ii", &x, &y, &w, &h);
    Level* level = entity ? entity->getLevel() : nullptr;
    if (!level)
        return 0;
    Answer(C, entity, *level, queryArea(*entity, x, y, w, h));
    return 1;
}

template <Level::EntityFilter Filter>
void pushAllFound(sgs_Context* C, AdvancedLevelObject* entity, Level& level, const Rectangle& area)
{
    std::vector<AbstractLevelEntity*> found;
    if (Level::EntityGrid* grid = level.getEntityGrid())
        grid->queryIntoList(area, true, found, Filter, filterContext(entity));
    for (AbstractLevelEntity* other : found)
        sgs_PushVariable(C, scriptObjectOf(other));
    sgs_CreateArray(C, nullptr, sgs_SizeVal(found.size()));
}

void pushFirstObject(sgs_Context* C, AdvancedLevelObject* entity, Level& level, const Rectangle& area)
{
    Level::EntityGrid* grid = level.getEntityGrid();
    AbstractLevelEntity* found
        = grid ? grid->findFirst(area, true, isOtherObject, filterContext(entity)) : nullptr;
    sgs_PushVariable(C, found ? scriptObjectOf(found) : sgs_MakeNull());
}

void pushBlocked(sgs_Context* C, AdvancedLevelObject* entity, Level& level, const Rectangle& area)
{
    sgs_PushBool(C, areaBlocked(level, entity, area));
}

void pushOnPlayer(sgs_Context* C, AdvancedLevelObject* entity, Level& level, const Rectangle& area)
{
    CollisionQuery query;
    query.area = area;
    sgs_PushBool(C, level.findEntityCollision(query, isOtherPlayer, filterContext(entity)));
}

// The length of a swept strip, kept inside the rectangle's integer range.
int32_t stripLength(double delta) { return int32_t(std::min(std::fabs(delta), 2147483647.0)); }

} // namespace

Level* levelForPoint(AdvancedLevelObject& entity, double px, double py, int32_t size, bool inside)
{
    Level* level = entity.getLevel();
    if (!level || !level->getOverworld())
        return level;
    const Rectangle probe(px, py, size, size);
    if (inside ? contains(*level, probe) : intersects(*level, probe))
        return level;
    EntitySpatialGrid<Level>* grid = level->getOverworld()->getLevelGrid();
    Level* there = grid ? grid->itemAt(px, py) : nullptr;
    if (there)
        getEngine()->ensureLevelLoaded(*there);
    return there;
}

int hitObjects(sgs_Context* C)
{
    hitEntitiesMethod(C, AdvancedLevelObjectScriptInterface, ThisCheck::Derived, isOtherEntity);
    return 0;
}

int isBlocked(sgs_Context* C) { return areaMethod<pushBlocked>(C); }

// The strips a move by (dx, dy) sweeps: the horizontal one first, the vertical one only when it was free.
int isBlocked2(sgs_Context* C)
{
    double dx = 0, dy = 0;
    AdvancedLevelObject* entity = loadThis(C, "@vrr", &dx, &dy);
    Level* level = entity ? entity->getLevel() : nullptr;
    if (!level)
        return 0;
    const double x = entity->getX(), y = entity->getY();
    const int32_t w = entity->solidWidth(), h = entity->solidHeight();
    bool blocked = false;
    if (dx < 0)
        blocked = areaBlocked(*level, entity, Rectangle(x + dx, y, stripLength(dx), h));
    else if (dx > 0)
        blocked = areaBlocked(*level, entity, Rectangle(x + w, y, stripLength(dx), h));
    if (!blocked && dy < 0)
        blocked = areaBlocked(*level, entity, Rectangle(x, y + dy, w, stripLength(dy)));
    else if (!blocked && dy > 0)
        blocked = areaBlocked(*level, entity, Rectangle(x, y + h, w, stripLength(dy)));
    sgs_PushBool(C, blocked);
    return 1;
}

int isOnPlayer(sgs_Context* C) { return areaMethod<pushOnPlayer>(C); }

int getTile(sgs_Context* C)
{
    sgs_Int tx = 0, ty = 0, layerIndex = 0;
    AdvancedLevelObject* entity = loadThis(C, "@vii|i", &tx, &ty, &layerIndex);
    uint32_t column = 0, row = 0;
    bool inside = false;
    const Tilemap* layer = entity ? tileCell(*entity, tx, ty, layerIndex, column, row, inside) : nullptr;
    if (!layer)
        return 0;
    sgs_PushInt(C, inside ? layer->getTile(column, row) : 0);
    return 1;
}

int setTile(sgs_Context* C)
{
    sgs_Int tx = 0, ty = 0, value = 0, layerIndex = 0;
    AdvancedLevelObject* entity = loadThis(C, "@viii|i", &tx, &ty, &value, &layerIndex);
    uint32_t column = 0, row = 0;
    bool inside = false;
    Tilemap* layer = entity ? tileCell(*entity, tx, ty, layerIndex, column, row, inside) : nullptr;
    if (layer && inside)
        layer->setTile(column, row, uint32_t(value));
    return 0;
}

// The first object with that name in the levels the object watches; names compare by hash.
int findObjectByName(sgs_Context* C)
{
    char* name = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@vs", &name);
    if (!entity)
        return 0;
    const uint32_t wanted = HashedString(name).hash();
    // A copy: the first computation of the set may run the levels' enter events.
    const AdvancedLevelObject::LevelSet watched = entity->updateWatchedLevels(false);
    for (Level* level : watched)
        for (AbstractLevelEntity* other : level->getEntities())
            if (other->getKind() == ENTITY_KIND_OBJECT
                && static_cast<ScriptableLevelObject*>(other)->getName().hash() == wanted) {
                sgs_PushVariable(C, scriptObjectOf(other));
                return 1;
            }
    return 0;
}

// Samples 16 by 16 boxes every 16 pixels from the object's own position along the direction of
// the two points, for as long as they are apart. Equal points, or points too far apart to walk,
// test only the box at the start.
int canSee(sgs_Context* C)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    AdvancedLevelObject* entity = loadThis(C, "@vrrrr", &x1, &y1, &x2, &y2);
    if (!entity)
        return 0;
    Level* level = entity->getLevel();
    bool seen = true;
    if (level) {
        const double dx = x2 - x1, dy = y2 - y1;
        double length = std::sqrt(dx * dx + dy * dy);
        const bool walk = std::isfinite(length) && length > 0.0;
        const double ux = walk ? dx / length : 0.0, uy = walk ? dy / length : 0.0;
        if (!walk)
            length = 0.0;
        CollisionQuery query;
        query.layer = uint32_t(entity->getLayer());
        for (double t = 0; seen && t <= length; t = std::trunc(t + 16)) {
            query.area = Rectangle(entity->getX() + t * ux, entity->getY() + t * uy, 16, 16);
            seen = !level->findTileCollision(query, entity->getBlockingTiles());
        }
    }
    sgs_PushBool(C, seen);
    return 1;
}

int testForPlayers(sgs_Context* C) { return areaMethod<pushAllFound<isOtherPlayer>>(C); }

// Both objects are players or NPCs in the same level, or in levels of one world map.
int sameArea(sgs_Context* C)
{
    sgs_Variable otherValue;
    AdvancedLevelObject* entity = loadThis(C, "@vv", &otherValue);
    auto* other = static_cast<AdvancedLevelObject*>(
        derivedScriptObjectData(otherValue, AdvancedLevelObjectScriptInterface));
    if (!entity || !other)
        return 0;
    const Level* mine = entity->getLevel();
    const Level* theirs = other->getLevel();
    sgs_PushBool(C,
        mine && theirs
            && (mine == theirs
                || (theirs->getOverworld() && theirs->getOverworld() == mine->getOverworld())));
    return 1;
}

int testForObject(sgs_Context* C) { return areaMethod<pushFirstObject>(C); }

int testForObjects(sgs_Context* C) { return areaMethod<pushAllFound<isOtherObject>>(C); }

} // namespace Brivell::objectMethods

namespace Brivell {

// Each victim learns the overlap of its own rectangle with the hitter's, not the query area.
void hitEntitiesMethod(
    sgs_Context* C, const sgs_ObjInterface& type, ThisCheck check, Level::EntityFilter filter)
{
    double power = 0, x = 0, y = 0;
    sgs_Int w = 16, h = 16;
    auto* entity = static_cast<AdvancedLevelObject*>(
        loadMethodArgs(C, type, check, "@vrrr|ii", &power, &x, &y, &w, &h));
    Level* level = entity ? entity->getLevel() : nullptr;
    Level::EntityGrid* grid = level ? level->getEntityGrid() : nullptr;
    if (!grid)
        return;
    std::vector<AbstractLevelEntity*> victims;
    grid->queryIntoList(
        Rectangle(x, y, int32_t(w), int32_t(h)), true, victims, filter, filterContext(entity));
    for (AbstractLevelEntity* victim : victims) {
        Rectangle hit;
        getIntersection(*entity, *victim, hit);
        victim->onWasHit(hit, entity, power);
    }
}

bool areaBlocked(Level& level, AdvancedLevelObject* entity, const Rectangle& area, uint32_t layer)
{
    CollisionQuery query;
    query.layer = layer;
    query.area = area;
    if (level.findEntityCollision(query, isOtherBlockingEntity, filterContext(entity)))
        return true;
    CollisionQuery tiles;
    tiles.layer = layer;
    tiles.area = area;
    return level.findTileCollision(tiles, AdvancedLevelObject::DefaultBlockingTiles);
}

} // namespace Brivell
