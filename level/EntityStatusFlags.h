// Bits of an entity's status word. Bit 0x1 is not used.
#pragma once

#include <cstdint>

namespace Brivell {

enum EntityStatusFlags : uint32_t {
    ENTITY_STATUS_REMOVED = 0x2, // out of the world, waiting for deletion; never cleared
    ENTITY_STATUS_VISIBLE = 0x4,
    ENTITY_STATUS_SOLID = 0x8, // blocks movement
    ENTITY_STATUS_WANTS_UPDATE = 0x10, // stays on the engine's update list while set
    ENTITY_STATUS_IN_FLIGHT = 0x20, // a thrown object is flying
    ENTITY_STATUS_IN_UPDATE_LIST = 0x40, // on the engine's activation list
    ENTITY_STATUS_ADDED = 0x80, // its on-added operation has been called
    ENTITY_STATUS_MOVED = 0x100, // x or y changed since the subclass last cleared it
    ENTITY_STATUS_ASLEEP = 0x200, // a scripted object resting while its level has no player
    ENTITY_STATUS_ON_LINK = 0x400, // arrived on a level link; not warped again until it leaves
    ENTITY_STATUS_HELD = 0x800, // held outside any level (a weapon a player carries)
};

} // namespace Brivell
