// The common methods that act: hurting, animating, timing and warping the object, colouring a
// player, and making objects, client-side objects and explosions around it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/Colours.h"
#include "core/HashedString.h"
#include "core/MessageTypes.h"
#include "core/Rectangle.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "level/QuarnExplosion.h"
#include "objects/NetProperty.h"
#include "objects/ObjectScriptMethods.h"
#include "objects/Player.h"
#include "objects/ScriptMemberSupport.h"
#include "objects/ScriptableLevelObject.h"

namespace Brivell::objectMethods {

namespace {

// The player behind a method argument: exactly a "Player" that still has its native object.
Player* playerArgument(sgs_Variable value)
{
    auto* entity = static_cast<AdvancedLevelObject*>(
        scriptObjectData(value, getEngine()->getScriptTypes().player.record()));
    return static_cast<Player*>(entity);
}

// A class that can make objects; null for a name the registry refuses or a class that failed.
NpcClass* loadedClass(const char* name)
{
    NpcClass* npcClass = getEngine()->getNpcClass(HashedString(name));
    return npcClass && npcClass->isLoaded() ? npcClass : nullptr;
}

// The values after a method's fixed arguments, in call order.
std::vector<sgs_Variable> extraArguments(sgs_Context* C, sgs_StkIdx first)
{
    std::vector<sgs_Variable> values;
    for (sgs_StkIdx item = first; item < sgs_StackSize(C); ++item)
        values.push_back(sgs_OptStackItem(C, item));
    return values;
}

// ((r << 8 | g) << 8 | b) << 8 | a in 32 bits, or a colour name; unknown names change nothing.
// Players keep the colour and tell their watchers; objects keep none.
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

} // namespace

// A hurt without a direction knocks back along (0, 0) rather than along 0 / 0.
int hurt(sgs_Context* C)
{
    double dx = 0, dy = 0, power = 0.0;
    AdvancedLevelObject* entity = loadThis(C, "@vrr|r", &dx, &dy, &power);
    if (!entity)
        return 0;
    const double length = std::hypot(dx, dy);
    if (length > 0.0)
        entity->hurt(dx / length, dy / length, power);
    else
        entity->hurt(0.0, 0.0, power);
    return 0;
}

// Hurts the player away from the object: -1 or +1 on an axis where the two do not overlap, else 0.
int hurtPlayer(sgs_Context* C)
{
    sgs_Variable target;
    double power = 0;
    AdvancedLevelObject* entity = loadThis(C, "@vvr", &target, &power);
    Player* player = entity ? playerArgument(target) : nullptr;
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

int setAni(sgs_Context* C)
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
int setAniAttribs(sgs_Context* C)
{
    char* text = nullptr;
    (void)loadThis(C, "@vs", &text);
    return 0;
}

// The new object joins the world on the next tick with the values after the class name, in call
// order, for its onCreated. Null when there is no level or class, or the engine refused it.
int createObject(sgs_Context* C)
{
    double x = 0, y = 0;
    char* className = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@vrrs", &x, &y, &className);
    Level* level = entity ? levelForPoint(*entity, x, y, 32, false) : nullptr;
    NpcClass* npcClass = level ? loadedClass(className) : nullptr;
    if (!npcClass)
        return 0;
    auto* made = new ScriptableLevelObject(
        level, x, y, uint32_t(npcClass->getShapeWidth()), uint32_t(npcClass->getShapeHeight()), npcClass);
    for (sgs_Variable value : extraArguments(C, 4))
        made->addCreationArg(value);
    if (!getEngine()->addEntity(made, true))
        return 0;
    sgs_PushVariable(C, made->getScriptObject());
    return 1;
}

// Only that player's client makes the object, with the values after the class name in call order;
// the server makes no entity.
int createLocalObject(sgs_Context* C)
{
    sgs_Variable target;
    double x = 0, y = 0;
    char* className = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@vvrrs", &target, &x, &y, &className);
    Player* player = entity ? playerArgument(target) : nullptr;
    Level* level = player ? levelForPoint(*entity, x, y, 32, false) : nullptr;
    NpcClass* npcClass = level ? loadedClass(className) : nullptr;
    if (npcClass)
        level->sendLocalObject(*player, x, y, *npcClass, extraArguments(C, 5));
    return 0;
}

// The blast is placed so that its centre piece covers (x, y), and every player of the levels the
// object watches is told. The power is clamped once, so the blast and the message agree; a blast
// the engine refused tells nobody.
int createExplosion(sgs_Context* C)
{
    sgs_Int power = 0, pieces = 31;
    double x = 0, y = 0;
    AdvancedLevelObject* entity = loadThis(C, "@virr|i", &power, &x, &y, &pieces);
    Level* level = entity ? levelForPoint(*entity, x, y, 32, false) : nullptr;
    if (!level)
        return 0;
    const int64_t clamped = std::clamp<int64_t>(power, 0, QuarnExplosion::MaxPower);
    const double offset = 32.0 * double(clamped);
    if (!getEngine()->addEntity(
            new QuarnExplosion(level, x - offset, y - offset, clamped, uint32_t(pieces)), true))
        return 0;
    ByteBuffer message(SERVER_PACKET_EXPLOSION);
    message.writeString(level->getName().text(), 1);
    message.writeU8(uint32_t(clamped));
    message.writeU24(uint32_t(truncateToInt32(x)));
    message.writeU24(uint32_t(truncateToInt32(y)));
    message.writeU8(uint32_t(pieces));
    // A copy: telling the players runs no script, but the set belongs to the object.
    const AdvancedLevelObject::LevelSet watched = entity->updateWatchedLevels(false);
    for (Level* watchedLevel : watched)
        for (AbstractLevelEntity* player : watchedLevel->getPlayers())
            static_cast<Player*>(player)->sendPacket(message, true);
    return 0;
}

int warp(sgs_Context* C)
{
    char* levelName = nullptr;
    double x = 0, y = 0;
    AdvancedLevelObject* entity = loadThis(C, "@vsrr", &levelName, &x, &y);
    if (entity)
        getEngine()->warpEntity(*entity, HashedString(levelName), x, y);
    return 0;
}

int setTimer(sgs_Context* C)
{
    double seconds = 0;
    char* name = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@vr|s", &seconds, &name);
    if (!entity)
        return 0;
    entity->setTimer(scriptTimerName(C, name), timerMilliseconds(seconds));
    return 0;
}

int removeTimer(sgs_Context* C)
{
    char* name = nullptr;
    AdvancedLevelObject* entity = loadThis(C, "@v|s", &name);
    if (entity)
        entity->removeTimer(scriptTimerName(C, name));
    return 0;
}

int setSleeveColour(sgs_Context* C) { return colourMethod<1>(C); }
int setShirtColour(sgs_Context* C) { return colourMethod<2>(C); }
int setSkinColour(sgs_Context* C) { return colourMethod<3>(C); }
int setBeltColour(sgs_Context* C) { return colourMethod<4>(C); }
int setShoesColour(sgs_Context* C) { return colourMethod<5>(C); }

} // namespace Brivell::objectMethods
