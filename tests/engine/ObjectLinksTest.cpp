#include <gtest/gtest.h>

#include <memory>

#include "level/LevelLink.h"
#include "objects/NetProperty.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/engine/WarpWorld.h"

using namespace Brivell;

// An object that follows links is warped once when it moves onto one, and again only after it has
// left every link; one that does not follow them stays.
TEST(ObjectLinks, FollowingObjectIsWarpedOncePerArrival)
{
    MessageLog log;
    WarpEngine engine;
    Level& from = engine.readyLevel("from.nw");
    Level& to = engine.readyLevel("to.nw");
    from.setWatchingPlayers(1);
    to.setWatchingPlayers(1);
    auto link = std::make_unique<LevelLink>(100, 0, 32, 1024, 0);
    link->destinationLevel = HashedString("to.nw");
    link->destinationX = HashedString("2");
    link->destinationY = HashedString("3");
    from.addLink(std::move(link));
    auto back = std::make_unique<LevelLink>(0, 0, 64, 64, 0);
    back->destinationLevel = HashedString("from.nw");
    back->destinationX = HashedString("0");
    back->destinationY = HashedString("0");
    to.addLink(std::move(back));

    NpcClass& npcClass = engine.getNpcClassForCode(HashedString("function onCreated() {}"));
    for (const bool follows : {true, false}) {
        SCOPED_TRACE(follows);
        auto* object = new ScriptableLevelObject(&from, 80, 500, 16, 16, &npcClass);
        ASSERT_TRUE(engine.addEntity(object, false));
        engine.owned.push_back(object);
        object->setFollowLinks(follows);
        object->setMovementFlags(MOVEMENT_FLAG_NO_BLOCKING);
        (void)object->setHSpeed(1);
        (void)object->update(1.0);
        EXPECT_EQ(object->getLevel(), follows ? &to : &from);
        if (!follows)
            continue;
        // Warped onto the link back: it stays until it has moved off that link.
        EXPECT_TRUE(object->hasFlags(ENTITY_STATUS_ON_LINK));
        (void)object->update(1.0);
        EXPECT_EQ(object->getLevel(), &to);
        for (int i = 0; i < 100 && object->hasFlags(ENTITY_STATUS_ON_LINK); ++i)
            (void)object->update(1.0);
        EXPECT_FALSE(object->hasFlags(ENTITY_STATUS_ON_LINK));
    }
}
