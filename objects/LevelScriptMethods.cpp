#include "objects/LevelScriptMethods.h"

#include <cstdint>

#include "core/HashedString.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "level/Tilemap.h"
#include "objects/ScriptableLevelObject.h"
#include "script/LevelScriptType.h"
#include "script/ScriptTypes.h"

namespace Brivell {

namespace {

const sgs_ObjInterface& levelType() { return *getEngine()->getLevelScriptType(); }

// The level behind `this`, or null when the arguments do not load or `this` is no level.
template <typename... Outputs> Level* loadLevel(sgs_Context* C, const char* format, Outputs... outputs)
{
    return static_cast<Level*>(loadMethodArgs(C, levelType(), ThisCheck::Exact, format, outputs...));
}

// A level's script object that scripts kept after its level went.
bool isLevelWithoutData(sgs_Variable value)
{
    return value.type == SGS_VT_OBJECT && value.data.O->iface == &levelType() && !value.data.O->data;
}

// A class whose file could not be read counts as none.
NpcClass* usableClass(const char* name)
{
    NpcClass* npcClass = getEngine()->getNpcClass(HashedString(name));
    return npcClass && npcClass->isLoaded() ? npcClass : nullptr;
}

Tilemap* layerOf(const Level& level, sgs_Int index)
{
    return index < 0 || index > sgs_Int(UINT32_MAX) ? nullptr : level.getLayer(uint32_t(index));
}

// base + offset as a cell of an axis of size cells; false outside it, also when the sum overflows.
bool cellAt(sgs_Int base, sgs_Int offset, uint32_t size, uint32_t& cell)
{
    sgs_Int at = 0;
    if (__builtin_add_overflow(base, offset, &at) || at < 0 || at >= sgs_Int(size))
        return false;
    cell = uint32_t(at);
    return true;
}

// Calls visit(column offset, row offset, value) for every integer of every row of pattern that is
// an array, until visit returns false; false when it did.
template <typename Visit> bool visitPattern(sgs_Context* C, sgs_Variable pattern, Visit visit)
{
    const sgs_SizeVal rows = sgs_ArraySize(pattern);
    bool going = true;
    for (sgs_SizeVal r = 0; going && r < rows; ++r) {
        sgs_Variable row = sgs_MakeNull();
        (void)sgs_GetIndex(C, pattern, sgs_MakeInt(r), &row, 0);
        const sgs_SizeVal columns = sgs_IsArray(row) ? sgs_ArraySize(row) : 0;
        for (sgs_SizeVal c = 0; going && c < columns; ++c) {
            sgs_Variable value = sgs_MakeNull();
            (void)sgs_GetIndex(C, row, sgs_MakeInt(c), &value, 0);
            if (value.type == SGS_VT_INT)
                going = visit(c, r, value.data.I);
            sgs_Release(C, &value);
        }
        sgs_Release(C, &row);
    }
    return going;
}

// The new object enters the world at once: its onCreated has run, with the values after the class
// name last first, when the method returns. Null without a class or when the engine refused it.
int createObjectMethod(sgs_Context* C)
{
    double x = 0, y = 0;
    char* className = nullptr;
    Level* level = loadLevel(C, "@vrrs", &x, &y, &className);
    NpcClass* npcClass = level ? usableClass(className) : nullptr;
    if (!npcClass)
        return 0;
    auto* made = new ScriptableLevelObject(
        level, x, y, uint32_t(npcClass->getShapeWidth()), uint32_t(npcClass->getShapeHeight()), npcClass);
    for (sgs_StkIdx item = sgs_StackSize(C) - 1; item >= 4; --item)
        made->addCreationArg(sgs_StackItem(C, item));
    if (!getEngine()->addEntity(made, false))
        return 0;
    sgs_PushVariable(C, made->getScriptObject());
    return 1;
}

// Only clients that receive the level from now on learn of the record. The server runs every
// script with its server flag set, so the record is always kept rather than an object made.
int addLocalObjectMethod(sgs_Context* C)
{
    double x = 0, y = 0;
    char* className = nullptr;
    Level* level = loadLevel(C, "@vrrs", &x, &y, &className);
    NpcClass* npcClass = level ? usableClass(className) : nullptr;
    if (npcClass)
        level->getLocalObjects().push_back({npcClass->getImage(), npcClass, x, y,
            uint32_t(npcClass->getShapeWidth()), uint32_t(npcClass->getShapeHeight()), {}});
    return 0;
}

// Tiles are compared in their 32 bits, as modifyTiles writes them; cells outside read as 0.
int checkTilesMethod(sgs_Context* C)
{
    sgs_Int x = 0, y = 0, layerIndex = 0, mask = 0xFFFFFFFF;
    sgs_Variable pattern = sgs_MakeNull();
    Level* level = loadLevel(C, "@viiv|ii", &x, &y, &pattern, &layerIndex, &mask);
    if (!level && isLevelWithoutData(sgs_OptStackItem(C, 0)))
        return 0;
    const Tilemap* layer = level ? layerOf(*level, layerIndex) : nullptr;
    const auto bits = uint32_t(mask);
    sgs_PushBool(C, layer && visitPattern(C, pattern, [&](sgs_Int c, sgs_Int r, sgs_Int value) {
        uint32_t column = 0, row = 0;
        const bool inside
            = cellAt(x, c, layer->getWidthTiles(), column) && cellAt(y, r, layer->getHeightTiles(), row);
        const uint32_t tile = inside ? layer->getTile(column, row) : 0;
        return (tile & bits) == (uint32_t(value) & bits);
    }));
    return 1;
}

// The change stays on the server: clients learn of it only with the level sent afterwards.
int modifyTilesMethod(sgs_Context* C)
{
    sgs_Int x = 0, y = 0, layerIndex = 0;
    sgs_Variable pattern = sgs_MakeNull();
    Level* level = loadLevel(C, "@viiv|i", &x, &y, &pattern, &layerIndex);
    Tilemap* layer = level ? layerOf(*level, layerIndex) : nullptr;
    if (!layer)
        return 0;
    visitPattern(C, pattern, [&](sgs_Int c, sgs_Int r, sgs_Int value) {
        uint32_t column = 0, row = 0;
        if (cellAt(x, c, layer->getWidthTiles(), column) && cellAt(y, r, layer->getHeightTiles(), row))
            layer->setTile(column, row, uint32_t(value));
        return true;
    });
    return 0;
}

int getTileMethod(sgs_Context* C)
{
    sgs_Int x = 0, y = 0, layerIndex = 0;
    Level* level = loadLevel(C, "@viii", &x, &y, &layerIndex);
    const Tilemap* layer = level ? layerOf(*level, layerIndex) : nullptr;
    if (!layer)
        return 0;
    uint32_t column = 0, row = 0;
    const bool inside
        = cellAt(x, 0, layer->getWidthTiles(), column) && cellAt(y, 0, layer->getHeightTiles(), row);
    sgs_PushInt(C, inside ? layer->getTile(column, row) : 0);
    return 1;
}

} // namespace

void addLevelScriptMethods(ScriptMemberTable& table)
{
    table.insert({
        {"createObject", levelMethodMember<createObjectMethod>},
        {"addLocalObject", levelMethodMember<addLocalObjectMethod>},
        {"checkTiles", levelMethodMember<checkTilesMethod>},
        {"modifyTiles", levelMethodMember<modifyTilesMethod>},
        {"getTile", levelMethodMember<getTileMethod>},
    });
}

} // namespace Brivell
