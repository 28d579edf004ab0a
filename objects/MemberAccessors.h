// What the member accessors of players and NPCs share: the object behind an accessor, the value a
// write brings, method members, and the accessors of position, direction and speeds, whose writes
// players announce with steps of their own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "level/Level.h"
#include "objects/AdvancedLevelObject.h"
#include "sgs/sgscript.h"

namespace Brivell {

inline AdvancedLevelObject& entityOf(void* object) { return *static_cast<AdvancedLevelObject*>(object); }

// The value being written: stack item 1 of the callback frame, null when absent.
inline sgs_Variable writtenValue(sgs_Context* C) { return sgs_OptStackItem(C, 1); }

// Positions, speeds and hearts reach the wire and the movement code: NaN and infinities are
// dropped like every other write that cannot apply.
[[nodiscard]] inline bool writtenReal(sgs_Context* C, double& value)
{
    sgs_Variable written = writtenValue(C);
    value = sgs_GetRealP(C, &written);
    return std::isfinite(value);
}

inline void pushText(sgs_Context* C, std::string_view text)
{
    sgs_PushStringBuf(C, text.data(), sgs_SizeVal(text.size()));
}

// Timer milliseconds from script seconds, clamped before the conversion, which is undefined
// outside the int range; NaN counts as 0.
[[nodiscard]] inline int32_t timerMilliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    return int32_t(ms >= 0.0 ? std::min(ms, 2147483647.0) : 0.0);
}

// Reads give the native function (a fresh value each time); writes are ignored.
template <sgs_CFunc Function> int methodMember(sgs_Context* C, void*, int isGet)
{
    if (isGet)
        sgs_PushCFunc(C, Function);
    return isGet;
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

} // namespace Brivell
