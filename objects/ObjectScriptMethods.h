// The native functions behind the common methods of players and NPCs, shared by the files that
// define them by theme (ObjectScriptActions.cpp, ObjectScriptQueries.cpp) and the member table
// that lists them (ObjectScriptMembers.cpp). Every one returns no value and changes nothing when
// `this` is not a live player or NPC or the arguments do not load.
#pragma once

#include <cstdint>

#include "objects/AdvancedLevelObject.h"
#include "script/ScriptTypes.h"

namespace Brivell {

class Level;

namespace objectMethods {

// The native object behind a common method's `this`, with the arguments read; null when either fails.
template <typename... Outputs>
[[nodiscard]] AdvancedLevelObject* loadThis(sgs_Context* C, const char* format, Outputs... outputs)
{
    return static_cast<AdvancedLevelObject*>(
        loadMethodArgs(C, AdvancedLevelObjectScriptInterface, ThisCheck::Derived, format, outputs...));
}

// The level holding a point: the object's own, or on a world map the level under the point when
// a probe of size pixels there does not overlap (whole) or lie inside (tile) the object's level.
[[nodiscard]] Level* levelForPoint(
    AdvancedLevelObject& entity, double px, double py, int32_t size, bool inside);

// Acting on the object and its surroundings (ObjectScriptActions.cpp).
int hurt(sgs_Context* C);
int hurtPlayer(sgs_Context* C);
int setAni(sgs_Context* C);
int setAniAttribs(sgs_Context* C);
int createObject(sgs_Context* C);
int createLocalObject(sgs_Context* C);
int createExplosion(sgs_Context* C);
int warp(sgs_Context* C);
int setTimer(sgs_Context* C);
int removeTimer(sgs_Context* C);
int setSleeveColour(sgs_Context* C);
int setShirtColour(sgs_Context* C);
int setSkinColour(sgs_Context* C);
int setBeltColour(sgs_Context* C);
int setShoesColour(sgs_Context* C);

// Questions about the level around the object, and hits of what is in it (ObjectScriptQueries.cpp).
int hitObjects(sgs_Context* C);
int isBlocked(sgs_Context* C);
int isBlocked2(sgs_Context* C);
int isOnPlayer(sgs_Context* C);
int getTile(sgs_Context* C);
int setTile(sgs_Context* C);
int findObjectByName(sgs_Context* C);
int canSee(sgs_Context* C);
int testForPlayers(sgs_Context* C);
int sameArea(sgs_Context* C);
int testForObject(sgs_Context* C);
int testForObjects(sgs_Context* C);

} // namespace objectMethods

} // namespace Brivell
