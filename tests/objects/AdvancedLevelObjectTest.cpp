/*
 * Tests the state and bookkeeping of single level objects and players that are never added to a
 * level: construction defaults, draw depth while carried, attribute conversion, blocking, the
 * two-way carry link, speed changes and the chat timer. The tests keep the two steps of a property
 * change apart. markPropertyChanged queues an id for the next update, while stampPropertyChange
 * and carrying record the current game cycle as the change time.
 */
#include <gtest/gtest.h>

#include "TestNetWorld.h"

using namespace Brivell;

namespace {

class AdvancedLevelObjectTest : public ::testing::Test {
protected:
    // Objects here live on the stack and are never added to the engine; setGameCycles still sets
    // the time their stamps record.
    TestNetEngine engine;
    RecordingRelay relay;
};

TEST_F(AdvancedLevelObjectTest, NewObjectState)
{
    TestObject o(nullptr, 3, 4);
    EXPECT_EQ(o.getBlockingTiles(), 2086u);
    EXPECT_EQ(o.getDir(), 0u);
    EXPECT_EQ(o.getChat(), "");
    EXPECT_EQ(o.getCarrier(), nullptr);
    EXPECT_EQ(o.getCarried(), nullptr);
    EXPECT_EQ(o.getWatchedLevels(), nullptr);
    // A new object has network id 0, and needsNetworkId reports that it wants one.
    EXPECT_EQ(o.getNetworkId(), 0u);
    EXPECT_EQ(o.getWidth(), 32);
    EXPECT_TRUE(o.isNetworkEntity());
    EXPECT_TRUE(o.needsNetworkId());
    EXPECT_TRUE(o.isVisible() && o.isSolid());
}

TEST_F(AdvancedLevelObjectTest, DrawDepthOfCarriedEntitiesIgnoresTheOffset)
{
    TestObject o(nullptr, 0, 500);
    TestPlayer carrier;
    o.setLayer(1);
    o.setDepthOffset(0.9);
    EXPECT_DOUBLE_EQ(o.getDrawDepth(), 1.9005);
    // With layer 1 and offset 0.9 the depth is 1.9005; once the object is carried, changing the
    // offset to 0.2 leaves the depth unchanged.
    carrier.setCarried(&o);
    o.setDepthOffset(0.2);
    EXPECT_DOUBLE_EQ(o.getDrawDepth(), 1.9005);
}

TEST_F(AdvancedLevelObjectTest, AttributesConvertByKind)
{
    TestObject o;
    const AttributeKeys& keys = attributeKeys();
    o.setAttributeReal(keys.hearts, 2.5);
    // Reals become ints by truncating toward zero (2.5 to 2, -2.5 to -2); NaN becomes 0 and 1e300
    // clamps to the int64 maximum.
    EXPECT_EQ(o.getAttributeInt(keys.hearts), 2);
    EXPECT_EQ(o.getAttributeReal(keys.hearts, 0), 2.5);
    o.setAttributeReal(keys.hearts, -2.5);
    EXPECT_EQ(o.getAttributeInt(keys.hearts), -2);
    o.setAttributeReal(keys.hearts, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(o.getAttributeInt(keys.hearts), 0);
    o.setAttributeReal(keys.hearts, 1e300);
    EXPECT_EQ(o.getAttributeInt(keys.hearts), std::numeric_limits<int64_t>::max());
    // An unset attribute reads as 0 as an int and as the given default, here 7.5, as a real.
    EXPECT_EQ(o.getAttributeInt(keys.bombs), 0);
    EXPECT_EQ(o.getAttributeReal(keys.bombs, 7.5), 7.5);
    o.setAttributeInt(keys.rupees, 70000);
    EXPECT_EQ(o.getAttributeReal(keys.rupees, 0), 70000.0);
    // Attribute keys are the strided hashes of their names.
    EXPECT_EQ(keys.rupees, stridedHash("rupees"));
}

TEST_F(AdvancedLevelObjectTest, CarriedOrFlyingEntitiesDoNotBlock)
{
    TestObject carried, flying, standing;
    TestPlayer carrier;
    carrier.setCarried(&carried);
    flying.fly();
    // A carried or flying entity does not block; a standing one blocks only while it is solid.
    EXPECT_FALSE(carried.blocksMovement(nullptr));
    EXPECT_FALSE(flying.blocksMovement(nullptr));
    EXPECT_TRUE(standing.blocksMovement(nullptr));
    standing.setSolid(false);
    EXPECT_FALSE(standing.blocksMovement(nullptr));
}

TEST_F(AdvancedLevelObjectTest, CarryingLinksBothWaysAndStampsBothSides)
{
    TestPlayer first, second;
    TestObject o;
    engine.setGameCycles(2);
    first.setCarried(&o);
    EXPECT_EQ(o.getCarrier(), &first);
    // Carrying stamps PROP_CARRIED on the carrier and PROP_CARRIER on the carried entity with the
    // current cycle, 2.
    EXPECT_EQ(first.getPropertyChangeTime(PROP_CARRIED), 2.0);
    EXPECT_EQ(o.getPropertyChangeTime(PROP_CARRIER), 2.0);
    engine.setGameCycles(3);
    second.setCarried(&o); // taken over: the first carrier lets go
    EXPECT_EQ(first.getCarried(), nullptr);
    EXPECT_EQ(first.getPropertyChangeTime(PROP_CARRIED), 3.0);
    EXPECT_EQ(o.getCarrier(), &second);
    EXPECT_TRUE(first.getChangedProperties().empty()); // stamped, never marked
}

TEST_F(AdvancedLevelObjectTest, SpeedsReportChanges)
{
    TestObject o;
    // The setters return whether the speed changed; setting 0 on a new object changes nothing, so
    // ENTITY_STATUS_MOVED stays clear.
    EXPECT_FALSE(o.setHSpeed(0));
    EXPECT_FALSE(o.hasFlags(ENTITY_STATUS_MOVED));
    EXPECT_TRUE(o.setVSpeed(2));
    EXPECT_TRUE(o.hasFlags(ENTITY_STATUS_MOVED));
}

TEST_F(AdvancedLevelObjectTest, ClearChatTimerEmptiesTheChatWithoutMarking)
{
    TestObject o;
    o.setChat("hello");
    o.setTimer(HashedString("_clearChat"), 10);
    o.setTimer(HashedString("other"), 10);
    o.updateTimers(1.0);
    // When the _clearChat timer expires it empties the chat without queuing PROP_CHAT, and
    // onTimerExpired returns false for a timer name it does not handle.
    EXPECT_EQ(o.getChat(), "");
    EXPECT_FALSE(o.isPropertyMarked(PROP_CHAT));
    EXPECT_FALSE(o.onTimerExpired(HashedString("other")));
}

TEST_F(AdvancedLevelObjectTest, MarkingKeepsOneEntryPerIdAndActivates)
{
    TestObject o;
    engine.setGameCycles(4);
    o.markPropertyChanged(PROP_X, true);
    o.markPropertyChanged(PROP_DIR, false);
    o.markPropertyChanged(PROP_X, false); // the later flag wins
    const std::vector<std::pair<uint8_t, bool>> expected {{PROP_X, false}, {PROP_DIR, false}};
    // PROP_X keeps its first place in the queue while its flag takes the later value.
    EXPECT_EQ(o.getChangedProperties(), expected);
    // Marking raises ENTITY_STATUS_WANTS_UPDATE even though nothing is stamped.
    EXPECT_TRUE(o.hasFlags(ENTITY_STATUS_WANTS_UPDATE));
    EXPECT_EQ(o.getLastChangeTime(), 0.0); // marking alone remembers nothing
    o.stampPropertyChange(PROP_CLIENT_TABLE);
    // Only a stamp moves the last change time, here to the current cycle, 4.
    EXPECT_EQ(o.getLastChangeTime(), 4.0);
    EXPECT_EQ(o.getPropertyChangeTime(PROP_CLIENT_TABLE), 4.0);
}

} // namespace
