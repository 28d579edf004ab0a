#include "engine/EntityRegistry.h"

#include <algorithm>

#include "core/Console.h"
#include "level/Level.h"
#include "level/NetworkEntity.h"

namespace Brivell {

namespace {

NetworkEntity* asNetworkEntity(AbstractLevelEntity* entity)
{
    return entity->needsNetworkId() ? dynamic_cast<NetworkEntity*>(entity) : nullptr;
}

} // namespace

bool EntityRegistry::addEntity(AbstractLevelEntity* entity, bool deferred)
{
    const int32_t id = entityIds.allocate();
    if (id < 1) {
        delete entity;
        return false;
    }
    entity->setId(id);
    entitiesById[id] = entity;

    if (NetworkEntity* networked = asNetworkEntity(entity)) {
        // An exhausted pool leaves the entity without an id (-1): clients cannot be told of it.
        const int32_t netId = networkIds.allocate();
        networked->networkId = uint32_t(netId);
        if (netId >= 1) {
            auto [it, inserted] = entitiesByNetId.try_emplace(uint32_t(netId), entity);
            if (!inserted) {
                consoleLine(ConsoleSource::charged(), "BAD THING");
                it->second = entity;
            }
        }
    }

    if (!entity->hasFlags(ENTITY_STATUS_HELD)) {
        if (Level* level = entity->getLevel())
            level->addEntity(entity);
    }

    if (deferred) {
        pendingAddList.push_back(entity);
        return true;
    }
    markAdded(entity);
    return true;
}

void EntityRegistry::markAdded(AbstractLevelEntity* entity)
{
    entity->setFlags(ENTITY_STATUS_ADDED);
    entity->onAdded();
    // The flag test keeps an entity from ever being on the activation list twice.
    if (!entity->hasFlags(ENTITY_STATUS_REMOVED) && entity->hasFlags(ENTITY_STATUS_WANTS_UPDATE)
        && !entity->hasFlags(ENTITY_STATUS_IN_UPDATE_LIST)) {
        entity->setFlags(ENTITY_STATUS_IN_UPDATE_LIST);
        activationList.push_back(entity);
    }
}

void EntityRegistry::removeEntity(AbstractLevelEntity* entity)
{
    if (entity->hasFlags(ENTITY_STATUS_REMOVED))
        return;
    entity->setFlags(ENTITY_STATUS_REMOVED);
    entity->onRemoved();

    // Released now, not at deletion: a player joining later in this tick may get the id.
    if (NetworkEntity* networked = asNetworkEntity(entity)) {
        const uint32_t netId = networked->networkId;
        if (netId >= 1 && netId <= uint32_t(IdPool::EntityIdMax)) {
            entitiesByNetId.erase(netId);
            networkIds.release(netId);
        }
    }

    if (!entity->hasFlags(ENTITY_STATUS_HELD)) {
        if (Level* level = entity->getLevel())
            level->removeEntity(entity);
        else
            levelWaiters[entity->getLevelName()].erase(entity);
    }

    if (entity->hasFlags(ENTITY_STATUS_IN_UPDATE_LIST)) {
        const auto it = std::find(activationList.begin(), activationList.end(), entity);
        if (it != activationList.end())
            activationList.erase(it);
        entity->clearFlags(ENTITY_STATUS_IN_UPDATE_LIST);
    }
    pendingDeleteList.push_back(entity);
}

void EntityRegistry::activateEntity(AbstractLevelEntity* entity)
{
    if (entity->hasFlags(ENTITY_STATUS_REMOVED))
        return;
    if (entity->hasFlags(ENTITY_STATUS_IN_UPDATE_LIST)) {
        entity->setFlags(ENTITY_STATUS_WANTS_UPDATE);
        return;
    }
    if (entity->hasFlags(ENTITY_STATUS_WANTS_UPDATE))
        return; // already on the update list
    entity->setFlags(ENTITY_STATUS_IN_UPDATE_LIST | ENTITY_STATUS_WANTS_UPDATE);
    activationList.push_back(entity);
}

AbstractLevelEntity* EntityRegistry::findEntityByNetId(uint32_t netId) const
{
    const auto it = entitiesByNetId.find(netId);
    return it == entitiesByNetId.end() ? nullptr : it->second;
}

AbstractLevelEntity* EntityRegistry::findEntityById(int32_t id) const
{
    const auto it = entitiesById.find(id);
    return it == entitiesById.end() ? nullptr : it->second;
}

// One pass per list for a whole batch instead of one search per entity. The long lists are walked
// only when one of the batch is still on them: most entities leave the update list in the walk of
// the tick that removed them, and an entity with its on-added call done is off the pending list.
void EntityRegistry::unlistDeleted(const std::vector<AbstractLevelEntity*>& batch)
{
    bool pendingAdd = false;
    bool updating = false;
    for (AbstractLevelEntity* entity : batch) {
        pendingAdd = pendingAdd || !entity->hasFlags(ENTITY_STATUS_ADDED);
        updating = onUpdateList.erase(entity) != 0 || updating;
    }
    const std::unordered_set<AbstractLevelEntity*> doomed(batch.begin(), batch.end());
    const auto isDoomed = [&doomed](AbstractLevelEntity* e) { return doomed.contains(e); };
    if (pendingAdd)
        std::erase_if(pendingAddList, isDoomed);
    std::erase_if(activationList, isDoomed);
    if (updating)
        std::erase_if(updateList, isDoomed);
}

// A destructor may remove further entities (a player its weapons); they join the list and are
// deleted in a later round of the same call.
void EntityRegistry::deleteRemovedEntities()
{
    while (!pendingDeleteList.empty()) {
        std::vector<AbstractLevelEntity*> batch;
        batch.swap(pendingDeleteList);
        unlistDeleted(batch);
        for (AbstractLevelEntity* entity : batch) {
            const int32_t id = entity->getId();
            if (id >= 1) {
                entitiesById.erase(id);
                entityIds.release(uint32_t(id));
            }
            delete entity;
        }
    }
}

void EntityRegistry::updateEntities(double dt)
{
    // An on-added call may add more entities with deferral; they are handled in this same loop.
    // One may also remove an entity still waiting here: that one is never added, so its on-added
    // call cannot put it back into the world it has just left.
    while (!pendingAddList.empty()) {
        AbstractLevelEntity* entity = pendingAddList.front();
        pendingAddList.pop_front();
        if (!entity->hasFlags(ENTITY_STATUS_REMOVED))
            markAdded(entity);
    }

    while (!activationList.empty()) {
        AbstractLevelEntity* entity = activationList.front();
        activationList.pop_front();
        entity->clearFlags(ENTITY_STATUS_IN_UPDATE_LIST);
        if (!entity->hasFlags(ENTITY_STATUS_REMOVED) && onUpdateList.insert(entity).second)
            updateList.push_back(entity);
    }

    // Only this walk changes the update list during a tick: entities added or activated by an
    // update go to the other lists, and removed ones are only marked until the tick has ended.
    // So the list is as stable as a snapshot, and entities removed meanwhile are skipped here.
    // The flags are read directly: no entity overrides hasFlags, and three calls through the table
    // per entity were a third of the walk's cost.
    size_t kept = 0;
    for (size_t i = 0; i < updateList.size(); ++i) {
        AbstractLevelEntity* entity = updateList[i];
        if (entity->getStatusFlags() & ENTITY_STATUS_REMOVED) {
            onUpdateList.erase(entity);
            continue;
        }
        const bool stays = entity->update(dt)
            && (entity->getStatusFlags() & (ENTITY_STATUS_REMOVED | ENTITY_STATUS_WANTS_UPDATE))
                == ENTITY_STATUS_WANTS_UPDATE;
        if (stays) {
            updateList[kept++] = entity;
        } else {
            entity->clearFlags(ENTITY_STATUS_WANTS_UPDATE);
            onUpdateList.erase(entity);
        }
    }
    updateList.resize(kept);
}

} // namespace Brivell
