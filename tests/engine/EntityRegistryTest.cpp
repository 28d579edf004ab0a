/*
 * Tests drive an EntityRegistry subclass through adding, activating, updating, removing and
 * deleting entities. They check the ids each entity gets, the update, activation, pending-add and
 * pending-delete lists, and when the on-added, update and destroy hooks run. Removal only marks an
 * entity, and it stays alive until deleteRemovedEntities, so tests can still read its counters
 * after removing it. The Registry helper records the id of every entity it adds, so its destructor
 * can clean up whatever a test left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/EntityRegistry.h"
#include "level/Level.h"
#include "level/NetworkEntity.h"
#include "tests/level/TestEntity.h"

using namespace Brivell;

namespace {

// A fixed 32 by 32 player-kind entity that asks for a network id, so adding it takes an id from
// the network pool as well as from the entity pool.
class TestNetworkEntity : public NetworkEntity {
public:
    TestNetworkEntity()
        : NetworkEntity(nullptr, 0, 0)
    {
    }
    int32_t getWidth() const override { return 32; }
    int32_t getHeight() const override { return 32; }
    void draw(DrawList&, const IRectangle&, double, double, double) override { }
    bool update(double) override { return true; }
    EntityKind getKind() const override { return ENTITY_KIND_PLAYER; }
    bool needsNetworkId() const override { return true; }
};

// Removes and deletes whatever a test left registered, so nothing leaks.
class Registry : public EntityRegistry {
public:
    ~Registry()
    {
        // Looks each entity up by id instead of keeping pointers, because an entity the test
        // already deleted is no longer found and is skipped.
        for (int32_t id : ids)
            if (AbstractLevelEntity* e = findEntityById(id))
                removeEntity(e);
        // Frees everything removed here and everything the test removed without deleting.
        deleteRemovedEntities();
    }
    // Sets WANTS_UPDATE by default so the entity is activated on add. The id is recorded only
    // after addEntity, because that call assigns it. A failed add is reported without stopping the
    // test.
    template <typename T = TestEntity> T* add(bool deferred, bool wantsUpdate = true)
    {
        auto* e = new T();
        if (wantsUpdate)
            e->setFlags(ENTITY_STATUS_WANTS_UPDATE);
        EXPECT_TRUE(addEntity(e, deferred));
        ids.push_back(e->getId());
        return e;
    }
    bool onUpdateList(AbstractLevelEntity* e) const
    {
        // Requires exactly one occurrence, so an entity listed twice fails just as a missing one
        // does.
        return std::count(getUpdateList().begin(), getUpdateList().end(), e) == 1;
    }
    std::vector<int32_t> ids; // pointers may dangle once a test deletes
    using EntityRegistry::levelWaiters;
};

} // namespace

// The player gets entity id 1 and network id 1. The plain entity takes entity id 2 and no network
// id, so the second player gets entity id 3 but network id 2. Network id 3 was never handed out,
// so looking it up gives null.
TEST(EntityRegistry, FirstEntitiesGetIdOneFromEachPool)
{
    Registry reg;
    TestNetworkEntity* player = reg.add<TestNetworkEntity>(false);
    TestEntity* plain = reg.add(false);
    TestNetworkEntity* second = reg.add<TestNetworkEntity>(false);
    EXPECT_EQ(player->getId(), 1);
    EXPECT_EQ(player->networkId, 1u);
    EXPECT_EQ(plain->getId(), 2);
    EXPECT_EQ(second->getId(), 3);
    EXPECT_EQ(second->networkId, 2u);
    EXPECT_EQ(reg.findEntityByNetId(1), player);
    EXPECT_EQ(reg.findEntityByNetId(2), second);
    EXPECT_EQ(reg.findEntityByNetId(3), nullptr);
    EXPECT_EQ(reg.findEntityById(2), plain);
}

// An immediate add runs on-added at once and puts the entity on the activation list with
// IN_UPDATE_LIST set. The first tick moves it to the update list and clears that flag, and
// activating it again then adds nothing.
TEST(EntityRegistry, ImmediateAddCallsOnAddedAndActivatesOnce)
{
    Registry reg;
    TestEntity* e = reg.add(false);
    EXPECT_EQ(e->addedCalls, 1);
    EXPECT_TRUE(e->hasFlags(ENTITY_STATUS_ADDED));
    EXPECT_TRUE(e->hasFlags(ENTITY_STATUS_IN_UPDATE_LIST));
    EXPECT_EQ(reg.getActivationList().size(), 1u);
    reg.activateEntity(e); // already waiting: no second entry
    EXPECT_EQ(reg.getActivationList().size(), 1u);
    reg.updateEntities(0.5);
    EXPECT_EQ(e->updates, 1);
    EXPECT_TRUE(reg.onUpdateList(e));
    EXPECT_FALSE(e->hasFlags(ENTITY_STATUS_IN_UPDATE_LIST));
    reg.activateEntity(e); // already updated every tick: no second entry
    EXPECT_TRUE(reg.getActivationList().empty());
    reg.updateEntities(0.5);
    EXPECT_EQ(e->updates, 2);
    EXPECT_EQ(reg.getUpdateList().size(), 1u);
}

// An entity added with deferral during a tick gets no on-added and no update in that tick. It
// waits on the pending-add list, and on the next tick on-added runs before its first update.
TEST(EntityRegistry, DeferredAddWaitsForTheNextTick)
{
    Registry reg;
    TestEntity* spawner = reg.add(false);
    TestEntity* child = nullptr;
    spawner->onUpdate = [&](double) {
        if (!child)
            child = reg.add(true);
        return true;
    };
    reg.updateEntities(1.0); // tick N: the spawner adds the child with deferral
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->addedCalls, 0);
    EXPECT_EQ(child->updates, 0);
    EXPECT_EQ(reg.getPendingAddList().size(), 1u);
    reg.updateEntities(1.0); // tick N+1: on-added, then its first update
    EXPECT_EQ(child->addedCalls, 1);
    EXPECT_EQ(child->updates, 1);
}

// A deferred add made from inside on-added is handled in the same pass, so both entities are added
// and updated in one tick and nothing is left pending.
TEST(EntityRegistry, OnAddedMayAddMoreDeferredEntitiesHandledInTheSameLoop)
{
    Registry reg;
    TestEntity* first = reg.add(true);
    TestEntity* second = nullptr;
    first->onAddedHook = [&] { second = reg.add(true); };
    reg.updateEntities(1.0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->addedCalls, 1);
    EXPECT_EQ(second->updates, 1);
    EXPECT_TRUE(reg.getPendingAddList().empty());
}

// Removing an entity inside its own on-added keeps it off the activation list. It goes straight to
// the pending-delete list, and deleting it leaves the registry empty.
TEST(EntityRegistry, EntityRemovedByItsOnAddedIsNotActivated)
{
    Registry reg;
    auto* e = new TestEntity;
    e->setFlags(ENTITY_STATUS_WANTS_UPDATE);
    e->onAddedHook = [&] { reg.removeEntity(e); };
    ASSERT_TRUE(reg.addEntity(e, false));
    EXPECT_TRUE(reg.getActivationList().empty());
    EXPECT_EQ(reg.getPendingDeleteList().size(), 1u);
    reg.deleteRemovedEntities();
    EXPECT_EQ(reg.getEntityCount(), 0u);
}

// The first entity's on-added removes the second before the second's turn. The second never gets
// on-added, the ADDED flag or an update, yet it still counts until the delete pass, which leaves
// only the first.
TEST(EntityRegistry, EntityRemovedWhileWaitingForItsOnAddedIsNeverAdded)
{
    Registry reg;
    TestEntity* first = reg.add(true);
    TestEntity* second = reg.add(true);
    first->onAddedHook = [&] { reg.removeEntity(second); };
    reg.updateEntities(1.0);
    EXPECT_EQ(first->addedCalls, 1);
    EXPECT_EQ(second->addedCalls, 0);
    EXPECT_FALSE(second->hasFlags(ENTITY_STATUS_ADDED));
    EXPECT_EQ(second->updates, 0);
    EXPECT_FALSE(reg.onUpdateList(second));
    EXPECT_TRUE(reg.getPendingAddList().empty());
    reg.deleteRemovedEntities();
    EXPECT_EQ(reg.getEntityCount(), 1u);
}

// The entity whose update returns false also loses WANTS_UPDATE. The three that leave are each
// updated exactly once, while the one that stays is updated on both ticks.
TEST(EntityRegistry, EntitiesLeaveTheUpdateListForExactlyThreeReasons)
{
    Registry reg;
    TestEntity* refuses = reg.add(false);
    TestEntity* stopsWanting = reg.add(false);
    TestEntity* removesItself = reg.add(false);
    TestEntity* stays = reg.add(false);
    refuses->updateResult = false;
    stopsWanting->onUpdate = [&](double) {
        stopsWanting->clearFlags(ENTITY_STATUS_WANTS_UPDATE);
        return true;
    };
    removesItself->onUpdate = [&](double) {
        reg.removeEntity(removesItself);
        return true;
    };
    reg.updateEntities(1.0);
    EXPECT_EQ(reg.getUpdateList(), std::vector<AbstractLevelEntity*> {stays});
    EXPECT_FALSE(refuses->hasFlags(ENTITY_STATUS_WANTS_UPDATE));
    reg.updateEntities(1.0);
    EXPECT_EQ(refuses->updates, 1);
    EXPECT_EQ(stopsWanting->updates, 1);
    EXPECT_EQ(stays->updates, 2);

    reg.activateEntity(stopsWanting); // back on the list from the next tick
    EXPECT_TRUE(stopsWanting->hasFlags(ENTITY_STATUS_WANTS_UPDATE));
    reg.updateEntities(1.0);
    EXPECT_EQ(stopsWanting->updates, 2);
    reg.activateEntity(removesItself); // removed: nothing
    EXPECT_TRUE(reg.getActivationList().empty());
}

TEST(EntityRegistry, EntityRemovedByAnotherUpdateIsSkipped)
{
    // The order of the walk is not assumed: only one of the two updates can run, because whichever
    // runs first removes the other.
    Registry reg;
    TestEntity* first = reg.add(false);
    TestEntity* second = reg.add(false);
    first->onUpdate = [&](double) {
        reg.removeEntity(second);
        return true;
    };
    second->onUpdate = [&](double) {
        reg.removeEntity(first);
        return true;
    };
    reg.updateEntities(1.0);
    // Whichever ran first removed the other before its turn and stays on the list.
    EXPECT_EQ(first->updates + second->updates, 1);
    AbstractLevelEntity* ran = first->updates ? first : second;
    EXPECT_EQ(reg.getUpdateList(), std::vector<AbstractLevelEntity*> {ran});
    EXPECT_EQ(reg.getPendingDeleteList().size(), 1u);
}

// A network id is released as soon as its entity is removed, while the entity id is released only
// when the entity is deleted. So the joiner reuses network id 1 but gets a new entity id, and
// after deletion the next entity takes entity id 1.
TEST(EntityRegistry, RemovalIsFinalAndDeletionWaitsForTheEndOfTheTick)
{
    Registry reg;
    TestNetworkEntity* player = reg.add<TestNetworkEntity>(false);
    bool deleted = false;
    TestEntity* e = reg.add(false);
    e->onDestroy = [&] { deleted = true; };

    reg.removeEntity(player);
    EXPECT_EQ(reg.findEntityByNetId(1), nullptr); // gone from the wire at once
    EXPECT_EQ(reg.findEntityById(player->getId()), player); // but alive until the end of the tick
    TestNetworkEntity* joiner = reg.add<TestNetworkEntity>(false);
    EXPECT_EQ(joiner->networkId, 1u); // the released network id is reused in the same tick
    EXPECT_NE(joiner->getId(), player->getId());

    reg.removeEntity(e);
    reg.removeEntity(e); // twice: nothing
    EXPECT_EQ(e->removedCalls, 1);
    // The player and e are both waiting; the second remove added nothing.
    EXPECT_EQ(reg.getPendingDeleteList().size(), 2u);
    EXPECT_FALSE(e->hasFlags(ENTITY_STATUS_IN_UPDATE_LIST));
    EXPECT_TRUE(reg.getActivationList().size() == 1); // only the joiner waits
    EXPECT_FALSE(deleted);
    reg.deleteRemovedEntities();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(reg.getEntityCount(), 1u);
    TestEntity* next = reg.add(false);
    EXPECT_EQ(next->getId(), 1); // the player's entity id, released first
}

TEST(EntityRegistry, AddedAndRemovedBeforeTheNextTickIsNeverUpdated)
{
    // Both add modes are run, because an immediate add and a deferred add leave the entity on
    // different lists.
    for (bool deferred : {false, true}) {
        SCOPED_TRACE(deferred);
        Registry reg;
        TestEntity* e = reg.add(deferred);
        int* updates = &e->updates;
        int observed = -1;
        // The destroy hook records the update count at deletion time; 0 shows the entity was never
        // updated.
        e->onDestroy = [&] { observed = *updates; };
        reg.removeEntity(e);
        reg.deleteRemovedEntities(); // ASan would catch any later touch of the entity
        EXPECT_EQ(observed, 0);
        EXPECT_TRUE(reg.getPendingAddList().empty());
        EXPECT_TRUE(reg.getActivationList().empty());
        // A tick after deletion, so any list still holding the freed entity would touch it here.
        reg.updateEntities(1.0);
    }
}

// The first tick puts both entities on the update list, so deletion itself must take a off it, not
// just the next tick's walk.
TEST(EntityRegistry, DeletionTakesEntitiesOffTheUpdateList)
{
    Registry reg;
    TestEntity* a = reg.add(false);
    TestEntity* b = reg.add(false);
    reg.updateEntities(1.0);
    reg.removeEntity(a);
    reg.deleteRemovedEntities();
    EXPECT_EQ(reg.getUpdateList(), std::vector<AbstractLevelEntity*> {b});
    reg.updateEntities(1.0);
    EXPECT_EQ(b->updates, 2);
}

// Deleting the holder removes the weapon from inside the holder's destroy hook. The same
// deleteRemovedEntities call still deletes the weapon, after the holder, leaving nothing pending.
TEST(EntityRegistry, DestructorThatRemovesMoreEntitiesIsHandledInTheSameCall)
{
    Registry reg;
    TestEntity* holder = reg.add(false);
    TestEntity* weapon = reg.add(false);
    std::vector<int32_t> order;
    holder->onDestroy = [&] {
        order.push_back(1);
        reg.removeEntity(weapon);
    };
    weapon->onDestroy = [&] { order.push_back(2); };
    reg.removeEntity(holder);
    reg.deleteRemovedEntities();
    EXPECT_EQ(order, (std::vector<int32_t> {1, 2}));
    EXPECT_EQ(reg.getEntityCount(), 0u);
    EXPECT_TRUE(reg.getPendingDeleteList().empty());
}

// An entity that does not want updates is named for a level and put into that level's waiting set
// by hand. Removing it must take it out of that set.
TEST(EntityRegistry, RemovedEntityWithoutLevelLeavesItsWaitingSet)
{
    Registry reg;
    TestEntity* e = reg.add(false, false);
    e->setLevelName("cave.nw");
    reg.levelWaiters[HashedString("cave.nw")].insert(e);
    reg.removeEntity(e);
    EXPECT_TRUE(reg.levelWaiters[HashedString("cave.nw")].empty());
}

// Added directly rather than through add, so its id is pushed by hand for the destructor. A held
// entity leaves levelWaiters with no entry at all.
TEST(EntityRegistry, HeldEntityStaysOutOfTheLevelBookkeeping)
{
    Registry reg;
    auto* e = new TestEntity;
    e->setFlags(ENTITY_STATUS_HELD);
    ASSERT_TRUE(reg.addEntity(e, false));
    reg.ids.push_back(e->getId());
    reg.removeEntity(e);
    EXPECT_TRUE(reg.levelWaiters.empty());
}

// The entity is removed without ever being added. Removal still sets REMOVED, and since no ids
// were taken, the next add gets 1 from both pools.
TEST(EntityRegistry, UnregisteredEntityCanBeRemovedAndDeleted)
{
    Registry reg;
    auto* e = new TestNetworkEntity; // a refused login: no ids at all
    reg.removeEntity(e);
    EXPECT_TRUE(e->hasFlags(ENTITY_STATUS_REMOVED));
    reg.deleteRemovedEntities();
    TestNetworkEntity* next = reg.add<TestNetworkEntity>(false);
    EXPECT_EQ(next->getId(), 1); // nothing was released by the refused one
    EXPECT_EQ(next->networkId, 1u);
}

// Stopping and activating again before the walk reaches the entity keeps it on the list once.
TEST(EntityRegistry, ReactivatedBeforeItsTurnIsNeverOnTheUpdateListTwice)
{
    Registry reg;
    TestEntity* first = reg.add(false);
    TestEntity* second = reg.add(false);
    reg.updateEntities(1.0);
    ASSERT_EQ(reg.getUpdateList(), (std::vector<AbstractLevelEntity*> {first, second}));
    // During the walk, first clears second's WANTS_UPDATE and then activates it again, before
    // second's own turn in the same tick.
    first->onUpdate = [&](double) {
        second->clearFlags(ENTITY_STATUS_WANTS_UPDATE);
        reg.activateEntity(second);
        return true;
    };
    reg.updateEntities(1.0);
    first->onUpdate = nullptr;
    reg.updateEntities(1.0);
    reg.updateEntities(1.0);
    // After four ticks the list still holds second once, and its four updates show it ran once per
    // tick.
    EXPECT_EQ(reg.getUpdateList(), (std::vector<AbstractLevelEntity*> {first, second}));
    EXPECT_EQ(second->updates, 4); // once per tick
}

// Runs one shared registry and level through both add modes. A non-held entity joins the level's
// entity set and grid at once, while a held one never joins. Removal takes both out before
// deletion.
TEST(EntityRegistry, EntitiesEnterAndLeaveTheirLevel)
{
    Level level(nullptr, 0, 0, "start.nw");
    Registry reg;
    for (bool deferred : {false, true}) {
        auto* inLevel = new TestEntity(10, 10);
        inLevel->setLevel(&level);
        auto* held = new TestEntity(10, 10);
        held->setLevel(&level);
        held->setFlags(ENTITY_STATUS_HELD);
        ASSERT_TRUE(reg.addEntity(inLevel, deferred));
        ASSERT_TRUE(reg.addEntity(held, deferred));
        EXPECT_TRUE(level.getEntities().contains(inLevel)); // at once, even when deferred
        EXPECT_TRUE(inLevel->inGrid);
        EXPECT_FALSE(level.getEntities().contains(held));
        reg.removeEntity(inLevel);
        reg.removeEntity(held);
        EXPECT_TRUE(level.getEntities().empty());
        EXPECT_FALSE(inLevel->inGrid);
        reg.deleteRemovedEntities();
    }
}
