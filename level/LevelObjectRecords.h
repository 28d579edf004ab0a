// The records the level readers make of the objects a level file names. Objects are made from
// pending records once the file is read; local-object records stay with the level and go to every
// client that receives it. The level owns both lists and releases their script values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sgs/sgscript.h"

namespace Brivell {

class NpcClass;

struct PendingLevelObject {
    std::string image;
    std::string className; // empty while no class is known
    std::string code;
    double x = 0; // relative to the level's top-left corner
    double y = 0;
    uint8_t isLocal = 0; // only clients run it
    uint8_t hasClassName = 0; // className names the class
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<sgs_Variable> extraArguments; // one reference each
};

struct LocalObjectRecord {
    std::string image;
    NpcClass* npcClass = nullptr;
    double x = 0; // world position
    double y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<sgs_Variable> extraArguments; // one reference each
};

} // namespace Brivell
