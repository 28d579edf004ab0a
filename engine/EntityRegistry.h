// Every entity enters and leaves the world through the engine's registry: ids, the maps from ids
// to entities, the lists that schedule on-added calls and updates, and deletion at the end of the
// tick. The registry owns every entity it holds; lists and maps hold pointers only.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/HashedString.h"
#include "engine/IdPool.h"
#include "level/AbstractLevelEntity.h"

namespace Brivell {

class EntityRegistry {
public:
    using EntitySet = std::unordered_set<AbstractLevelEntity*>;

    EntityRegistry() = default;
    EntityRegistry(const EntityRegistry&) = delete;
    EntityRegistry& operator=(const EntityRegistry&) = delete;
    // Frees the containers only: the server never destroys its engine, and entity destructors
    // may call back into parts of it that are already gone.
    ~EntityRegistry() = default;

    // Gives the entity its ids and its level. Deferred entities get their on-added call at the
    // next tick; the others at once. False when no entity id is left: the entity has then been
    // deleted and the caller must not touch it again.
    [[nodiscard]] bool addEntity(AbstractLevelEntity* entity, bool deferred);
    // Takes the entity out of the world now; it is deleted by the next deleteRemovedEntities.
    void removeEntity(AbstractLevelEntity* entity);
    // Updates the entity every tick from the next tick on.
    void activateEntity(AbstractLevelEntity* entity);
    [[nodiscard]] AbstractLevelEntity* findEntityByNetId(uint32_t netId) const;
    [[nodiscard]] AbstractLevelEntity* findEntityById(int32_t id) const;
    // Deletes every removed entity, in the order of removal.
    void deleteRemovedEntities();

    // The entity part of one tick: pending on-added calls, activations, then one update of every
    // entity on the update list.
    void updateEntities(double dt);

    const std::deque<AbstractLevelEntity*>& getActivationList() const { return activationList; }
    const std::vector<AbstractLevelEntity*>& getUpdateList() const { return updateList; }
    const std::deque<AbstractLevelEntity*>& getPendingAddList() const { return pendingAddList; }
    const std::vector<AbstractLevelEntity*>& getPendingDeleteList() const { return pendingDeleteList; }
    size_t getEntityCount() const { return entitiesById.size(); }

protected:
    // Entities placed under a level name for which no level was given yet.
    std::unordered_map<HashedString, EntitySet, HashedStringHash> levelWaiters;

private:
    void markAdded(AbstractLevelEntity* entity);
    void unlistDeleted(const std::vector<AbstractLevelEntity*>& batch);

    std::deque<AbstractLevelEntity*> activationList;
    std::vector<AbstractLevelEntity*> updateList;
    // Exactly the entities of updateList. An entity that stopped wanting updates and was activated
    // again before the walk reached it is still on the list; this keeps it from going on twice.
    std::unordered_set<AbstractLevelEntity*> onUpdateList;
    std::deque<AbstractLevelEntity*> pendingAddList;
    std::vector<AbstractLevelEntity*> pendingDeleteList;
    IdPool entityIds {IdPool::EntityIdMax};
    IdPool networkIds {IdPool::NetworkIdMax};
    std::unordered_map<int32_t, AbstractLevelEntity*> entitiesById;
    std::unordered_map<uint32_t, AbstractLevelEntity*> entitiesByNetId;
};

} // namespace Brivell
