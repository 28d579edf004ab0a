// What levels and world maps need from the engine that keeps them: the resource cache, the script
// context, the engine's map of levels, level loading, moves between levels and object events.
// The engine implements it; levels reach the engine only through it.
#pragma once

#include <cstdint>

#include "core/HashedString.h"
#include "sgs/sgscript.h"

namespace Brivell {

class AbstractLevelEntity;
class Level;
class ResourceManager;
struct PendingLevelObject;

class LevelHost {
public:
    virtual ResourceManager& getLevelResources() = 0;
    // Null where no scripts run: levels then have no script object and no file data.
    virtual sgs_Context* getLevelScriptContext() = 0;
    // The interface record of the script type "Level".
    virtual sgs_ObjInterface* getLevelScriptType() = 0;

    // The engine's level of that name, or null.
    virtual Level* findLevel(const HashedString& name) = 0;
    // A new, unread level at (0, 0), stored under its name in the engine's levels.
    virtual Level* createLevel(const HashedString& name) = 0;
    // Reads the level and creates its objects when that has not been done yet.
    virtual void ensureLevelLoaded(Level& level) = 0;
    // Moves the entity into target. A move between neighbouring levels of a world map keeps the
    // entity's position and does not count as arriving on a link.
    virtual void moveEntityToLevel(AbstractLevelEntity& entity, const HashedString& targetName, Level& target,
        double x, double y, bool betweenNeighbours)
        = 0;

    // Takes the entity out of the world; it is deleted at the end of the tick.
    virtual void removeLevelEntity(AbstractLevelEntity& entity) = 0;

    // True when the entity is a scripted object whose class's server table holds a function
    // under name, and scripts run.
    virtual bool hasObjectEvent(AbstractLevelEntity& entity, sgs_Variable name) = 0;
    virtual void fireObjectEvent(
        AbstractLevelEntity& entity, sgs_Variable name, int32_t argc, const sgs_Variable* args)
        = 0;

    // Makes what one record of the level's file stands for: a scripted object in the level, a
    // local-object record, or nothing when its class cannot be had.
    virtual void createLevelObject(Level& level, PendingLevelObject& record) = 0;
    // The game event that a level's objects have been made.
    virtual void fireLevelInit(Level& level) = 0;

protected:
    ~LevelHost() = default;
};

} // namespace Brivell
