// The global functions of game scripts. None raises a script error of its own: wrong arguments (the
// argument reader warns), a destroyed object or a missing target make it do nothing and return
// nothing.
#include <SDL.h>

#include <iterator>
#include <string_view>
#include <vector>

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/ScriptArithmetic.h"
#include "engine/ScriptGlobals.h"
#include "level/Level.h"
#include "level/Sign.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/Player.h"
#include "script/ScriptMemberFunctions.h"
#include "script/ScriptTypes.h"

namespace Brivell {

namespace {

// __getRootThisCaller() -> the object whose event or method started this call, or null
int getRootThisCaller(sgs_Context* C)
{
    const ScriptThread* thread = getEngine()->findScriptThread(C);
    if (thread)
        sgs_PushVariable(C, thread->rootThis.get());
    else
        sgs_PushNull(C);
    return 1;
}

// time() -> milliseconds since the timer facility started
int scriptTime(sgs_Context* C)
{
    sgs_PushInt(C, sgs_Int(SDL_GetTicks64()));
    return 1;
}

// int(x) -> x truncated toward zero
int scriptInt(sgs_Context* C)
{
    sgs_Real x = 0;
    if (!sgs_LoadArgs(C, "r", &x))
        return 0;
    sgs_PushInt(C, truncateToScriptInt(x));
    return 1;
}

// exists(value) -> false for null and for a script object whose native object is gone
int exists(sgs_Context* C)
{
    sgs_Variable value;
    if (!sgs_LoadArgs(C, "v", &value))
        return 0;
    const bool gone = value.type == SGS_VT_NULL || (value.type == SGS_VT_OBJECT && !value.data.O->data);
    sgs_PushBool(C, !gone);
    return 1;
}

// sign(x) -> 1, -1 or 0
int sign(sgs_Context* C)
{
    sgs_Real x = 0;
    if (!sgs_LoadArgs(C, "r", &x))
        return 0;
    sgs_PushInt(C, signOf(x));
    return 1;
}

// calcDir(dx, dy) -> 0 up, 1 left, 2 down, 3 right
int scriptCalcDir(sgs_Context* C)
{
    sgs_Real dx = 0;
    sgs_Real dy = 0;
    if (!sgs_LoadArgs(C, "rr", &dx, &dy))
        return 0;
    sgs_PushInt(C, calcDir(dx, dy));
    return 1;
}

// displaySign(player, signIndex) shows a sign of the player's level to the player
int displaySign(sgs_Context* C)
{
    sgs_Variable player;
    sgs_Int signIndex = 0;
    if (!sgs_LoadArgs(C, "vi", &player, &signIndex))
        return 0;
    MorvaEngine& engine = *getEngine();
    auto* object = static_cast<AdvancedLevelObject*>(
        scriptObjectData(player, engine.getScriptTypes().player.record()));
    Level* level = object ? object->getLevel() : nullptr;
    if (!level || signIndex < 0 || size_t(signIndex) >= level->getSigns().size()
        || !level->getSigns()[size_t(signIndex)])
        return 0;
    engine.displaySign(
        static_cast<Player&>(*object), int32_t(signIndex), level->getSigns()[size_t(signIndex)]->text);
    return 0;
}

// registerGameEvent(eventId, function) -> the function registered before for the id, or null
int registerGameEvent(sgs_Context* C)
{
    sgs_Int eventId = 0;
    sgs_Variable function;
    if (!sgs_LoadArgs(C, "iv", &eventId, &function) || function.type != SGS_VT_FUNC)
        return 0;
    const HeldScriptValue previous = getEngine()->registerGameEvent(int32_t(eventId), function);
    sgs_PushVariable(C, previous.get());
    return 1;
}

int registerMemberFunction(sgs_Context* C, ScriptMemberOwners owners)
{
    sgs_Variable name;
    sgs_Variable function;
    if (sgs_LoadArgs(C, "vv", &name, &function))
        registerScriptMemberFunction(getEngine()->getScriptTypes(), C, name, function, owners);
    return 0;
}

// registerPlayerFunction(name, function): every player gets the member name with that value
int registerPlayerFunction(sgs_Context* C) { return registerMemberFunction(C, ScriptMemberOwners::Players); }

// registerScriptableLevelObjectFunction(name, function): the same for every NPC
int registerScriptableLevelObjectFunction(sgs_Context* C)
{
    return registerMemberFunction(C, ScriptMemberOwners::Npcs);
}

// registerAdvancedLevelObjectFunction(name, function): the same for players and NPCs
int registerAdvancedLevelObjectFunction(sgs_Context* C)
{
    return registerMemberFunction(C, ScriptMemberOwners::Both);
}

// fireLevelObjectEvent(eventName, object, ...) fires an object event in the levels around object
int fireLevelObjectEvent(sgs_Context* C)
{
    sgs_Variable eventName;
    sgs_Variable object;
    if (!sgs_LoadArgs(C, "vv", &eventName, &object))
        return 0;
    auto* entity = static_cast<AdvancedLevelObject*>(
        derivedScriptObjectData(object, AdvancedLevelObjectScriptInterface));
    if (eventName.type != SGS_VT_STRING || !entity)
        return 0;
    // The further arguments, taken from the top of the stack down: the last one first. The call's
    // stack holds them until it returns.
    std::vector<sgs_Variable> args;
    for (sgs_StkIdx i = sgs_StackSize(C) - 1; i >= 2; --i)
        args.push_back(sgs_StackItem(C, i));
    // Handlers may make the object watch other levels: the walk goes over a copy of the set.
    const AdvancedLevelObject::LevelSet& watched = entity->updateWatchedLevels(false);
    const std::vector<Level*> levels(watched.begin(), watched.end());
    for (Level* level : levels)
        level->fireObjectEvent(entity, eventName, int32_t(args.size()), args.data());
    return 0;
}

// makeTile(column, row, type = 0) -> the tile word
int scriptMakeTile(sgs_Context* C)
{
    sgs_Int column = 0;
    sgs_Int row = 0;
    sgs_Int type = 0;
    if (!sgs_LoadArgs(C, "ii|i", &column, &row, &type))
        return 0;
    sgs_PushInt(C, makeTile(column, row, type));
    return 1;
}

// makeColour(r, g, b, a = 255) -> the colour as a signed 32-bit integer
int scriptMakeColour(sgs_Context* C)
{
    sgs_Int r = 0;
    sgs_Int g = 0;
    sgs_Int b = 0;
    sgs_Int a = 255;
    if (!sgs_LoadArgs(C, "iii|i", &r, &g, &b, &a))
        return 0;
    sgs_PushInt(C, makeColour(r, g, b, a));
    return 1;
}

// resourceExists(name) -> whether a file of that name is in the search directories. The whole
// name is looked up: one cut at a zero byte would name another file.
int resourceExists(sgs_Context* C)
{
    char* name = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &name, &size))
        return 0;
    sgs_PushBool(C, getEngine()->getResourceManager().findFile(std::string_view(name, size_t(size))));
    return 1;
}

// loadOverworld(name) -> name, whether or not the world map loaded
int loadOverworld(sgs_Context* C)
{
    char* name = nullptr;
    sgs_SizeVal size = 0;
    if (!sgs_LoadArgs(C, "m", &name, &size))
        return 0;
    (void)getEngine()->loadOverworld(HashedString(std::string_view(name, size_t(size))), {});
    sgs_PushItem(C, 0);
    return 1;
}

const sgs_RegFuncConst globalFunctions[] = {
    {"__getRootThisCaller", getRootThisCaller},
    {"time", scriptTime},
    {"int", scriptInt},
    {"exists", exists},
    {"sign", sign},
    {"calcDir", scriptCalcDir},
    {"displaySign", displaySign},
    {"registerGameEvent", registerGameEvent},
    {"registerPlayerFunction", registerPlayerFunction},
    {"registerScriptableLevelObjectFunction", registerScriptableLevelObjectFunction},
    {"registerAdvancedLevelObjectFunction", registerAdvancedLevelObjectFunction},
    {"fireLevelObjectEvent", fireLevelObjectEvent},
    {"makeTile", scriptMakeTile},
    {"makeColour", scriptMakeColour},
    {"makeColor", scriptMakeColour},
    {"resourceExists", resourceExists},
    {"loadOverworld", loadOverworld},
};

} // namespace

void registerScriptGlobalFunctions(sgs_Context* C)
{
    sgs_RegFuncConsts(C, globalFunctions, int(std::size(globalFunctions)));
}

} // namespace Brivell
