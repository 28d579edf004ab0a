// The small pieces that the member tables of objects, players and NPCs share: how an accessor
// finds its object and the value written, how methods stand in a table, and the accessors of
// position, direction and speeds, whose writes players announce with steps of their own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/HashedString.h"
#include "core/Rectangle.h"
#include "level/EntityKind.h"
#include "level/Level.h"
#include "objects/AdvancedLevelObject.h"
#include "script/ScriptMemberTable.h"
#include "script/UserTable.h"
#include "sgs/sgscript.h"

namespace Brivell {

// The data pointer of every player's and NPC's script object is its AdvancedLevelObject part.
inline AdvancedLevelObject& entityOf(void* object) { return *static_cast<AdvancedLevelObject*>(object); }

// The value being written: stack item 1 of the callback frame, null when absent.
inline sgs_Variable writtenValue(sgs_Context* C) { return sgs_OptStackItem(C, 1); }

// Positions, speeds and hearts reach the wire and the movement code: NaN and infinities are
// dropped like every other write that cannot apply.
inline bool writtenReal(sgs_Context* C, double& value)
{
    sgs_Variable written = writtenValue(C);
    value = sgs_GetRealP(C, &written);
    return std::isfinite(value);
}

inline void pushTable(sgs_Context* C, const UserTable* table)
{
    if (table)
        sgs_PushVariable(C, table->getScriptObject());
    else
        sgs_PushNull(C);
}

inline void pushText(sgs_Context* C, const std::string& text)
{
    sgs_PushStringBuf(C, text.data(), sgs_SizeVal(text.size()));
}

// The bytes of a string value.
inline std::string_view textOf(sgs_Variable text)
{
    return std::string_view(sgs_GetStringPtrP(&text), size_t(sgs_GetStringSizeP(&text)));
}

// An integer attribute of the object (0 when absent), stored as an integer and marked.
template <uint32_t AttributeKeys::*Key, uint32_t Property>
int attributeMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    const uint32_t key = attributeKeys().*Key;
    if (isGet) {
        sgs_PushInt(C, entity.getAttributeInt(key));
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    entity.setAttributeInt(key, sgs_GetIntP(C, &written));
    entity.markPropertyChanged(Property, true);
    return 0;
}

// The read-only width or height of the object in pixels.
template <bool Width> int sizeMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        sgs_PushInt(C, Width ? entityOf(object).getWidth() : entityOf(object).getHeight());
    return isGet;
}

// A method member: reading it gives the native function, writing it is ignored.
template <sgs_CFunc Function> int methodMember(sgs_Context* C, void*, int isGet)
{
    if (isGet)
        sgs_PushCFunc(C, Function);
    return isGet;
}

// Whether the script running on C is client-side code; the main context counts as server side.
[[nodiscard]] bool runsClientSide(sgs_Context* C);

// The timer a script names: "_clienttimeout" or "_servertimeout" for none or an empty name, else
// "$c" or "$s" + name, by the side of the code running on C.
[[nodiscard]] HashedString scriptTimerName(sgs_Context* C, const char* name);

// A finite coordinate truncated for an integer wire field, stopped at the ends of the int32 range
// (converting beyond it is undefined).
inline int32_t truncatedCoordinate(double value)
{
    return int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The rectangle of an area query; a size of -1 stands for the object's own.
inline Rectangle queryArea(const AdvancedLevelObject& entity, double x, double y, sgs_Int w, sgs_Int h)
{
    return Rectangle(
        x, y, w == -1 ? entity.solidWidth() : int32_t(w), h == -1 ? entity.solidHeight() : int32_t(h));
}

// Timer milliseconds from script seconds, clamped before the conversion, which is undefined
// outside the int range; NaN counts as 0.
[[nodiscard]] inline int32_t timerMilliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    return int32_t(ms >= 0.0 ? std::min(ms, 2147483647.0) : 0.0);
}

// How a script write of a synchronised property is announced: objects mark it as forced, every
// write of a position included; players add steps of their own (see PlayerScriptMembers.cpp).
struct ObjectWrites {
    static constexpr bool OnlyWhenMoved = false;
    static void written(AdvancedLevelObject& entity, uint32_t property)
    {
        entity.markPropertyChanged(property, true);
    }
};

// x and y in one of four forms: world or level-relative pixels, or the same in tiles of 16.
template <bool Horizontal, bool Local, int Scale, typename Writes = ObjectWrites>
int positionMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    const Level* level = entity.getLevel();
    const double origin = Local && level ? (Horizontal ? level->getX() : level->getY()) : 0.0;
    if (isGet) {
        sgs_PushReal(C, ((Horizontal ? entity.getX() : entity.getY()) - origin) / Scale);
        return 1;
    }
    double value = 0;
    if (!writtenReal(C, value))
        return 0;
    const bool moved = Horizontal ? entity.setX(value * Scale + origin) : entity.setY(value * Scale + origin);
    if (moved || !Writes::OnlyWhenMoved)
        Writes::written(entity, Horizontal ? PROP_X : PROP_Y);
    return 0;
}

template <typename Writes = ObjectWrites> int dirMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    if (isGet) {
        sgs_PushInt(C, entity.getDir());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    const auto dir = uint32_t(sgs_GetIntP(C, &written));
    if (dir == entity.getDir())
        return 0;
    entity.setDir(dir);
    Writes::written(entity, PROP_DIR);
    return 0;
}

// A real-valued motion field; an unchanged value is neither stored nor announced.
template <auto Get, auto Set, uint32_t Property, typename Writes = ObjectWrites>
int motionMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    if (isGet) {
        sgs_PushReal(C, (entity.*Get)());
        return 1;
    }
    double value = 0;
    if (writtenReal(C, value) && value != (entity.*Get)()) {
        (void)(entity.*Set)(value);
        Writes::written(entity, Property);
    }
    return 0;
}

// Query filters take the querying object as their context.
inline void* filterContext(AdvancedLevelObject* entity) { return static_cast<AbstractLevelEntity*>(entity); }

inline bool isOtherPlayer(AbstractLevelEntity* entity, void* self)
{
    return entity != self && entity->getKind() == ENTITY_KIND_PLAYER;
}

} // namespace Brivell
