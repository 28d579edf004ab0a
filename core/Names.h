// Fixed names used as keys throughout the system, made once on first use and kept for the run.
#pragma once

#include <array>
#include <unordered_set>

#include "core/HashedString.h"

namespace Brivell {

struct NameConstants {
    HashedString head {"HEAD"};
    HashedString body {"BODY"};
    HashedString sword {"SWORD"};
    HashedString shield {"SHIELD"};
    HashedString sprites {"SPRITES"};
    HashedString custom {"CUSTOM"};
    std::array<HashedString, 10> attr; // ATTR1 .. ATTR10
    std::array<HashedString, 10> param; // PARAM1 .. PARAM10
    HashedString wait {"WAIT"};
    HashedString playSound {"PLAYSOUND"};
    HashedString typeAni {"ani"};
    HashedString typeImage {"image"};
    HashedString typeSound {"sound"};
    HashedString typeTileset {"tileset"};

    NameConstants();
};

const NameConstants& names();

// HEAD, BODY, SWORD, SHIELD, SPRITES, ATTR1-10 and PARAM1-10: sprite sources that are not file names.
const std::unordered_set<HashedString, HashedStringHash>& fixedSpriteSources();

} // namespace Brivell
