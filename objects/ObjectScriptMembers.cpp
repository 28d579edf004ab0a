#include "objects/ObjectScriptMembers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/AniInstance.h"
#include "core/Colours.h"
#include "core/HashedString.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "level/Overworld.h"
#include "level/Tilemap.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/NetProperty.h"
#include "objects/ObjectEvents.h"
#include "objects/ScriptMemberSupport.h"
#include "objects/ScriptableLevelObject.h"
#include "script/ScriptTypes.h"
#include "script/UserTable.h"

namespace Brivell {

namespace {

// ---- properties ----

int idMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        sgs_PushInt(C, entityOf(object).getNetworkId());
    return isGet;
}

int solidMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    if (isGet) {
        sgs_PushBool(C, entity.isSolid());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    entity.setSolid(sgs_GetBoolP(C, &written));
    entity.markPropertyChanged(PROP_MOVEMENT_FLAGS, true);
    return 0;
}

int drawDepthMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        sgs_PushReal(C, entityOf(object).getDrawDepth());
    return isGet;
}

// True for a level on a world map, false for a standalone one; no level reads false for both.
template <bool OnMap> int mapMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet) {
        const Level* level = entityOf(object).getLevel();
        sgs_PushBool(C, level && (level->getOverworld() != nullptr) == OnMap);
    }
    return isGet;
}

int levelNameMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        pushText(C, entityOf(object).getLevelName().text());
    return isGet;
}

int chatMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    if (isGet) {
        pushText(C, entity.getChat());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    if (written.type != SGS_VT_STRING)
        return 0;
    entity.setChat(std::string_view(sgs_GetStringPtrP(&written), sgs_GetStringSizeP(&written)));
    entity.markPropertyChanged(PROP_CHAT, true);
    return 0;
}

// The sprite attributes HEAD, BODY, SHIELD and SWORD of the object's animation.
template <const char* Key, uint32_t Property> int aniAttributeMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    static const HashedString key(Key);
    AniInstance* ani = entity.getAniInstance();
    if (isGet) {
        if (ani)
            pushText(C, ani->getAttribute(key).text());
        else
            sgs_PushNull(C);
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    if (!ani || written.type != SGS_VT_STRING)
        return 0;
    ani->setAttribute(
        key, HashedString(std::string_view(sgs_GetStringPtrP(&written), sgs_GetStringSizeP(&written))));
    entity.markPropertyChanged(Property, true);
    return 0;
}

constexpr char headKey[] = "HEAD";
constexpr char bodyKey[] = "BODY";
constexpr char shieldKey[] = "SHIELD";
constexpr char swordKey[] = "SWORD";

// Hearts never rise above fullHearts.
int heartsMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    const AttributeKeys& keys = attributeKeys();
    if (isGet) {
        sgs_PushReal(C, entity.getAttributeReal(keys.hearts, 0.0));
        return 1;
    }
    double value = 0;
    if (!writtenReal(C, value))
        return 0;
    entity.markPropertyChanged(PROP_HEARTS, true);
    entity.setAttributeReal(keys.hearts, std::min(value, entity.getAttributeReal(keys.fullHearts, 0.0)));
    return 0;
}

int saveVarsMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        pushTable(C, entityOf(object).getSaveVars());
    return isGet;
}

int areaPlayerCountMember(sgs_Context* C, void* object, int isGet)
{
    if (!isGet)
        return 0;
    if (const Level* level = entityOf(object).getLevel())
        sgs_PushInt(C, level->getWatchingPlayers());
    else
        sgs_PushNull(C);
    return 1;
}

int movementFlagsMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    if (isGet) {
        sgs_PushInt(C, entity.getMovementFlags());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    entity.setMovementFlags(uint8_t(sgs_GetIntP(C, &written)));
    entity.markPropertyChanged(PROP_MOVEMENT_FLAGS, true);
    return 0;
}

int isHurtMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        sgs_PushBool(C, entityOf(object).getHurtTimer() > 0.0);
    return isGet;
}

int clientMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        pushTable(C, entityOf(object).getClientTable());
    return isGet;
}

// ---- methods ----

// The native object behind a common method's `this`, with the arguments read; null when either fails.
template <typename... Outputs>
AdvancedLevelObject* loadThis(sgs_Context* C, const char* format, Outputs... outputs)
{
    return static_cast<AdvancedLevelObject*>(
        loadMethodArgs(C, AdvancedLevelObjectScriptInterface, ThisCheck::Derived, format, outputs...));
}

// A hurt without a direction knocks back along (0, 0) rather than along 0 / 0.
int hurtMethod(sgs_Context* C)
{
    double dx = 0, dy = 0, power = 0.0;
    AdvancedLevelObject* entity = loadThis(C, "@vrr|r", &dx, &dy, &power);
    if (!entity)
        return 0;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0)
        entity->hurt(dx / length, dy / length, power);
    else
        entity->hurt(0.0, 0.0, power);
    return 0;
}

int setAniMethod(sgs_Context* C)
{
    char* name = nullptr;
    char* param = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@vs|s", &name, &param);
    if (!entity)
        return 0;
    std::string spec(name);
    if (param)
        spec.append(",").append(param);
    if (entity->setAni(spec))
        entity->markPropertyChanged(PROP_ANI, true);
    return 0;
}

// Kept for old scripts: the text is read and has no effect.
int setAniAttribsMethod(sgs_Context* C)
{
    char* text = nullptr;
    (void)loadThis(C, "@vs", &text);
    return 0;
}

int setTimerMethod(sgs_Context* C)
{
    double seconds = 0;
    char* name = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@vr|s", &seconds, &name);
    if (!entity)
        return 0;
    entity->setTimer(scriptTimerName(C, name), timerMilliseconds(seconds));
    return 0;
}

int removeTimerMethod(sgs_Context* C)
{
    char* name = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@v|s", &name);
    if (entity)
        entity->removeTimer(scriptTimerName(C, name));
    return 0;
}

int warpMethod(sgs_Context* C)
{
    char* levelName = nullptr;
    double x = 0, y = 0;
    AdvancedLevelObject* entity = loadThis(C, "@vsrr", &levelName, &x, &y);
    if (entity)
        getEngine()->warpEntity(*entity, HashedString(levelName), x, y);
    return 0;
}

// ---- the level around the object ----

// The level holding a point: the object's own, or on a world map the level under the point when
// a probe of size pixels there does not overlap (whole) or lie inside (tile) the object's level.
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

int getTileMethod(sgs_Context* C)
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

int setTileMethod(sgs_Context* C)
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

int hitObjectsMethod(sgs_Context* C)
{
    hitEntitiesMethod(C, AdvancedLevelObjectScriptInterface, ThisCheck::Derived, isOtherEntity);
    return 0;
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

// The strips a move by (dx, dy) sweeps: the horizontal one first, the vertical one only when it was free.
int isBlocked2Method(sgs_Context* C)
{
    double dx = 0, dy = 0;
    AdvancedLevelObject* entity = loadThis(C, "@vrr", &dx, &dy);
    Level* level = entity ? entity->getLevel() : nullptr;
    if (!level)
        return 0;
    const double x = entity->getX(), y = entity->getY();
    const int32_t w = entity->getWidth(), h = entity->getHeight();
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

// The new object joins the world on the next tick with the values after the class name, in call
// order, for its onCreated. Null when there is no level or class, or the engine refused it.
int createObjectMethod(sgs_Context* C)
{
    double x = 0, y = 0;
    char* className = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@vrrs", &x, &y, &className);
    Level* level = entity ? levelForPoint(*entity, x, y, 32, false) : nullptr;
    if (!level)
        return 0;
    NpcClass* npcClass = getEngine()->getNpcClass(HashedString(className));
    if (!npcClass || !npcClass->isLoaded())
        return 0;
    const auto size = [](int32_t shape) { return shape == -1 ? 32u : uint32_t(shape); };
    auto* made = new ScriptableLevelObject(
        level, x, y, size(npcClass->getShapeWidth()), size(npcClass->getShapeHeight()), npcClass);
    for (sgs_StkIdx item = 4; item < sgs_StackSize(C); ++item)
        made->addCreationArg(sgs_OptStackItem(C, item));
    if (!getEngine()->addEntity(made, true))
        return 0;
    sgs_PushVariable(C, made->getScriptObject());
    return 1;
}

// ((r << 8 | g) << 8 | b) << 8 | a in 32 bits, or a colour name; unknown names change nothing.
template <uint32_t Part> int colourMethod(sgs_Context* C)
{
    sgs_Int r = 0, g = 0, b = 0, a = 255;
    uint32_t colour = 0;
    AdvancedLevelObject* entity = loadThis(C, "@viii|i", &r, &g, &b, &a);
    if (entity) {
        colour = ((uint32_t(r) << 8 | uint32_t(g)) << 8 | uint32_t(b)) << 8 | uint32_t(a);
    } else {
        char* name = nullptr;
        entity = loadThis(C, "@vs", &name);
        if (!entity || !lookupColourName(HashedString(name), colour))
            return 0;
    }
    entity->setColor(Part, colour);
    entity->applyColors();
    return 0;
}

// Both objects are players or NPCs in the same level, or in levels of one world map.
int sameAreaMethod(sgs_Context* C)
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

// Hurts the player away from the object: -1 or +1 on an axis where the two do not overlap, else 0.
int hurtPlayerMethod(sgs_Context* C)
{
    sgs_Variable target;
    double power = 0;
    AdvancedLevelObject* entity = loadThis(C, "@vvr", &target, &power);
    auto* player = entity ? static_cast<AdvancedLevelObject*>(
                       scriptObjectData(target, getEngine()->getScriptTypes().player.record()))
                          : nullptr;
    if (!player)
        return 0;
    const auto away = [](double mine, int32_t myLength, double theirs, int32_t theirLength) {
        if (mine >= theirs + theirLength)
            return -1.0;
        if (theirs >= mine + myLength)
            return 1.0;
        return 0.0;
    };
    player->hurt(away(entity->getX(), entity->getWidth(), player->getX(), player->getWidth()),
        away(entity->getY(), entity->getHeight(), player->getY(), player->getHeight()), power);
    return 0;
}

// Samples 16 by 16 boxes every 16 pixels from the object's own position along the direction of
// the two points, for as long as they are apart. Equal points, or points too far apart to walk,
// test only the box at the start.
int canSeeMethod(sgs_Context* C)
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

} // namespace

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

void addAdvancedLevelObjectMembers(ScriptMemberTable& table)
{
    using Keys = AttributeKeys;
    table.insert({
        {"hurt", methodMember<hurtMethod>},
        {"hitObjects", methodMember<hitObjectsMethod>},
        {"setAni", methodMember<setAniMethod>},
        {"setAniAttribs", methodMember<setAniAttribsMethod>},
        {"hurtPlayer", methodMember<hurtPlayerMethod>},
        {"createObject", methodMember<createObjectMethod>},
        {"warp", methodMember<warpMethod>},
        {"setTimer", methodMember<setTimerMethod>},
        {"removeTimer", methodMember<removeTimerMethod>},
        {"isBlocked", methodMember<areaMethod<pushBlocked>>},
        {"isBlocked2", methodMember<isBlocked2Method>},
        {"isOnPlayer", methodMember<areaMethod<pushOnPlayer>>},
        {"setShirtColour", methodMember<colourMethod<2>>},
        {"setShirtColor", methodMember<colourMethod<2>>},
        {"setCoatColour", methodMember<colourMethod<2>>},
        {"setCoatColor", methodMember<colourMethod<2>>},
        {"setSleeveColour", methodMember<colourMethod<1>>},
        {"setSleeveColor", methodMember<colourMethod<1>>},
        {"setSkinColour", methodMember<colourMethod<3>>},
        {"setSkinColor", methodMember<colourMethod<3>>},
        {"setShoesColour", methodMember<colourMethod<5>>},
        {"setShoesColor", methodMember<colourMethod<5>>},
        {"setBeltColour", methodMember<colourMethod<4>>},
        {"setBeltColor", methodMember<colourMethod<4>>},
        {"getTile", methodMember<getTileMethod>},
        {"setTile", methodMember<setTileMethod>},
        {"canSee", methodMember<canSeeMethod>},
        {"testForPlayers", methodMember<areaMethod<pushAllFound<isOtherPlayer>>>},
        {"sameArea", methodMember<sameAreaMethod>},
        {"testForObject", methodMember<areaMethod<pushFirstObject>>},
        {"testForNPC", methodMember<areaMethod<pushFirstObject>>},
        {"testForObjects", methodMember<areaMethod<pushAllFound<isOtherObject>>>},
        {"testForNPCs", methodMember<areaMethod<pushAllFound<isOtherObject>>>},
        {"id", idMember},
        {"solid", solidMember},
        {"x", positionMember<true, false, 1>},
        {"y", positionMember<false, false, 1>},
        {"tileX", positionMember<true, false, 16>},
        {"tileY", positionMember<false, false, 16>},
        {"localX", positionMember<true, true, 1>},
        {"localY", positionMember<false, true, 1>},
        {"localTileX", positionMember<true, true, 16>},
        {"localTileY", positionMember<false, true, 16>},
        {"drawDepth", drawDepthMember},
        {"dir", dirMember<>},
        {"hspeed",
            motionMember<&AdvancedLevelObject::getHSpeed, &AdvancedLevelObject::setHSpeed, PROP_HSPEED>},
        {"vspeed",
            motionMember<&AdvancedLevelObject::getVSpeed, &AdvancedLevelObject::setVSpeed, PROP_VSPEED>},
        {"gravity",
            motionMember<&AdvancedLevelObject::getGravity, &AdvancedLevelObject::setGravity, PROP_GRAVITY>},
        {"terminalVelocity",
            motionMember<&AdvancedLevelObject::getTerminalVelocity, &AdvancedLevelObject::setTerminalVelocity,
                PROP_TERMINAL_VELOCITY>},
        {"singleLevel", mapMember<false>},
        {"isOnMap", mapMember<true>},
        {"levelName", levelNameMember},
        {"chat", chatMember},
        {"head", aniAttributeMember<headKey, PROP_HEAD>},
        {"body", aniAttributeMember<bodyKey, PROP_BODY>},
        {"shield", aniAttributeMember<shieldKey, PROP_SHIELD>},
        {"sword", aniAttributeMember<swordKey, PROP_SWORD>},
        {"rupees", attributeMember<&Keys::rupees, PROP_RUPEES>},
        {"bombs", attributeMember<&Keys::bombs, PROP_BOMBS>},
        {"arrows", attributeMember<&Keys::arrows, PROP_ARROWS>},
        {"hearts", heartsMember},
        {"fullHearts", attributeMember<&Keys::fullHearts, PROP_FULL_HEARTS>},
        {"swordPower", attributeMember<&Keys::swordPower, PROP_SWORD_POWER>},
        {"shieldPower", attributeMember<&Keys::shieldPower, PROP_SHIELD_POWER>},
        {"glovePower", attributeMember<&Keys::glovePower, PROP_GLOVE_POWER>},
        {"saveVars", saveVarsMember},
        {"areaplayerCount", areaPlayerCountMember},
        {"movementFlags", movementFlagsMember},
        {"isHurt", isHurtMember},
        {"client", clientMember},
    });
}

} // namespace Brivell
