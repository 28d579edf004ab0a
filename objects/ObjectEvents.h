// Script events of scriptable objects: the bit each one has in an entity's event mask, the name of
// the class function it calls, and the call itself. An event runs only when its bit is set, and the
// bits come from the keys of the object's server class table when the object enters the world.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sgs/sgscript.h"

namespace Brivell {

class MorvaEngine;

enum ObjectEventBit : uint32_t {
    OBJECT_EVENT_CREATED = 0x1,
    OBJECT_EVENT_PLAYER_TOUCHES_ME = 0x2,
    OBJECT_EVENT_TIMEOUT = 0x4,
    OBJECT_EVENT_WAS_THROWN = 0x8,
    OBJECT_EVENT_WAS_HIT = 0x10,
    OBJECT_EVENT_WAS_GRABBED = 0x20,
    OBJECT_EVENT_WAS_EXPLODED = 0x40,
    OBJECT_EVENT_WAS_PELT = 0x80,
    OBJECT_EVENT_DESTROYED = 0x100,
    OBJECT_EVENT_PLAYER_ENTERS = 0x200,
    OBJECT_EVENT_PLAYER_KNOWN = 0x400,
    OBJECT_EVENT_DRAW = 0x800,
    OBJECT_EVENT_PLAYER_LEAVES = 0x1000,
    OBJECT_EVENT_TIMER = 0x2000,
};

struct ObjectEvent {
    ObjectEventBit bit;
    std::string_view function;
};

inline constexpr std::array<ObjectEvent, 14> ObjectEvents = {{
    {OBJECT_EVENT_CREATED, "onCreated"},
    {OBJECT_EVENT_PLAYER_TOUCHES_ME, "onPlayerTouchesMe"},
    {OBJECT_EVENT_TIMEOUT, "onTimeout"},
    {OBJECT_EVENT_WAS_THROWN, "onWasThrown"},
    {OBJECT_EVENT_WAS_HIT, "onWasHit"},
    {OBJECT_EVENT_WAS_GRABBED, "onWasGrabbed"},
    {OBJECT_EVENT_WAS_EXPLODED, "onWasExploded"},
    {OBJECT_EVENT_WAS_PELT, "onWasPelt"},
    {OBJECT_EVENT_DESTROYED, "onDestroyed"},
    {OBJECT_EVENT_PLAYER_ENTERS, "onPlayerEnters"},
    {OBJECT_EVENT_PLAYER_KNOWN, "onPlayerKnown"},
    {OBJECT_EVENT_DRAW, "onDraw"},
    {OBJECT_EVENT_PLAYER_LEAVES, "onPlayerLeaves"},
    {OBJECT_EVENT_TIMER, "onTimer"},
}};

// Holders call it on their weapons; it has no bit and is looked up at every call.
inline constexpr std::string_view WeaponFiredFunction = "onWeaponFired";

// The bit of the event whose function has this name; 0 for any other name.
[[nodiscard]] uint32_t objectEventBit(std::string_view function);

// The bits of the events whose names are keys of the class table; 0 when it is no script object
// (a class without server code has no events, not even client-side ones). Only keys count: a key
// whose value is no function still sets its bit.
[[nodiscard]] uint32_t objectEventMask(sgs_Context* C, sgs_Variable table);

// Runs table's script function of that name as a method of self, with the arguments, on a pooled
// script thread (each argument is pushed, so the caller keeps its references). False, calling
// nothing, when the table holds no script function under the name.
bool callClassFunction(MorvaEngine& engine, sgs_Variable table, std::string_view function, sgs_Variable self,
    std::span<const sgs_Variable> args, uint8_t clientSide = 0);

// Whether table holds a script function under name (a property read: no script error).
[[nodiscard]] bool hasClassFunction(sgs_Context* C, sgs_Variable table, sgs_Variable name);

// Object timers set by scripts: a timeout without a name, and named timers "$c" or "$s" + name.
inline constexpr std::string_view ClientTimeoutTimer = "_clienttimeout";
inline constexpr std::string_view ServerTimeoutTimer = "_servertimeout";

struct ScriptTimer {
    bool clientSide;
    std::string_view name; // the name the script gave
};

// The side and the script's own name of a named script timer: "$" and a side byte ('c' the client
// side, any other the server side) before a name of at least one byte; none for other timers.
[[nodiscard]] std::optional<ScriptTimer> scriptTimer(std::string_view timerName);

} // namespace Brivell
