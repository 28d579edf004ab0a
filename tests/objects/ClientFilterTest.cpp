/*
 * Tests what the server accepts from a client about the client's own player, and how forced values
 * are kept. readFromClient takes a property id and a buffer and returns whether it read the value.
 * A value it reads is either applied or consumed and dropped, depending on the id, on whether the
 * property is forced and on the player's action. Carrying by network id is allowed only for
 * entities the player knows and may lift. A force counter rises at most once per property message
 * and wraps from 255 to 1; ForcedProperties uses it to skip client values written before the
 * client saw the current counter.
 */
#include <gtest/gtest.h>

#include "TestNetWorld.h"
#include "objects/ForceCounter.h"

using namespace Brivell;

namespace {

class ClientFilter : public ::testing::Test {
protected:
    TestNetEngine engine;
    RecordingRelay relay;
};

// Applied changes the stored bytes, Dropped reads every byte but keeps the value, and NotRead
// returns false and reads nothing.
enum class Outcome { Applied, Dropped, NotRead };

struct FilterCase {
    const char* name;
    uint32_t id;
    std::vector<uint8_t> bytes;
    bool forced;
    int32_t action; // the player's action before the read
    Outcome outcome;
};

// What a client's property does to its own player: applied, consumed and dropped, or not read.
TEST_F(ClientFilter, DecidesWhatAClientMaySetOnItsPlayer)
{
    // Each input is sized to its property's encoding, so a read that consumes it leaves no bytes
    // behind.
    const std::vector<uint8_t> head = {3, 'h', '.', 'p'};
    std::vector<uint8_t> colours(24, 0x11);
    std::vector<uint8_t> move = {1};
    move.resize(17, 0x22);
    // Position, flags, dir, ani and chat apply. Position, speeds and action drop while forced, and
    // speed and action also drop while dying, while dir does not. Setting the action to ACTION_DIE
    // drops, the other known ids drop, and z and unknown ids are not read.
    const FilterCase cases[] = {
        {"x", PROP_X, {9, 0, 0}, false, 0, Outcome::Applied},
        {"x while forced", PROP_X, {9, 0, 0}, true, 0, Outcome::Dropped},
        {"y", PROP_Y, {9, 0, 0}, false, 0, Outcome::Applied},
        {"flags", PROP_MOVEMENT_FLAGS, {0x10, 0}, false, 0, Outcome::Applied},
        {"dir", PROP_DIR, {1}, false, 0, Outcome::Applied},
        {"dir while dying", PROP_DIR, {1}, false, ACTION_DIE, Outcome::Applied},
        {"ani", PROP_ANI, {1, 'a'}, false, 0, Outcome::Applied},
        {"chat", PROP_CHAT, {1, 0, 'a'}, false, 0, Outcome::Applied},
        {"hspeed", PROP_HSPEED, {100, 0}, false, 0, Outcome::Applied},
        {"hspeed while dying", PROP_HSPEED, {100, 0}, false, ACTION_DIE, Outcome::Dropped},
        {"vspeed while forced", PROP_VSPEED, {100, 0}, true, 0, Outcome::Dropped},
        {"action", PROP_ACTION, {5}, false, 0, Outcome::Applied},
        {"action while dying", PROP_ACTION, {5}, false, ACTION_DIE, Outcome::Dropped},
        {"action die", PROP_ACTION, {ACTION_DIE}, false, 0, Outcome::Dropped},
        {"action while forced", PROP_ACTION, {5}, true, 0, Outcome::Dropped},
        {"rupees", PROP_RUPEES, {9, 0, 0}, false, 0, Outcome::Dropped},
        {"hearts", PROP_HEARTS, {9, 0, 0}, false, 0, Outcome::Dropped},
        {"head", PROP_HEAD, head, false, 0, Outcome::Dropped},
        {"nickname", PROP_NICKNAME, {1, 0, 'n'}, false, 0, Outcome::Dropped},
        {"colours", PROP_COLORS, colours, false, 0, Outcome::Dropped},
        {"force counter", PROP_FORCE_COUNTER, {9}, false, 0, Outcome::Dropped},
        {"linear move", PROP_LINEAR_MOVE, move, false, 0, Outcome::Dropped},
        {"hurt", PROP_HURT, std::vector<uint8_t>(8, 1), false, 0, Outcome::Dropped},
        {"client table", PROP_CLIENT_TABLE, {2, 0, 1, 2}, false, 0, Outcome::Dropped},
        {"gravity", PROP_GRAVITY, {9, 0}, false, 0, Outcome::Dropped},
        {"z", PROP_Z, {9, 0, 0}, false, 0, Outcome::NotRead},
        {"46", 46, {9}, false, 0, Outcome::NotRead},
        {"5", 5, {9}, false, 0, Outcome::NotRead},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlayer player, reference;
        player.action = reference.action = c.action;
        ByteBuffer in(c.bytes.data(), uint32_t(c.bytes.size()));
        // The property's encoded bytes before the read; comparing them afterwards tells Applied
        // from Dropped.
        const std::optional<std::vector<uint8_t>> before = propertyBytes(player, c.id);
        const bool read = player.readFromClient(c.id, in, c.forced);
        EXPECT_EQ(read, c.outcome != Outcome::NotRead);
        // A value that is read is read fully even when it is dropped, so the next id in the same
        // message starts at the right byte.
        EXPECT_EQ(in.readPos(), c.outcome == Outcome::NotRead ? 0u : uint32_t(c.bytes.size()));
        if (c.outcome != Outcome::NotRead) {
            EXPECT_EQ(propertyBytes(player, c.id) != before, c.outcome == Outcome::Applied);
        }
        EXPECT_EQ(player.actionChanges, 0); // the action is stored directly
    }
}

// 0 and the entity already carried are taken as they are; another entity only when the player
// knows it and may lift it.
TEST_F(ClientFilter, CarriesOnlyWhatThePlayerKnowsAndMayLift)
{
    TestPlayer player;
    TestObject liftable, heavy, unknown;
    for (TestObject* o : {&liftable, &heavy, &unknown})
        ASSERT_TRUE(engine.addEntity(o, false));
    ASSERT_TRUE(engine.addEntity(&player, false));
    // heavy's carryPower of 2 is beyond a glovePower of 1 but within 2, as the last send shows.
    liftable.setAttributeInt(attributeKeys().carryPower, -1);
    unknown.setAttributeInt(attributeKeys().carryPower, -1);
    heavy.setAttributeInt(attributeKeys().carryPower, 2);
    player.setAttributeInt(attributeKeys().glovePower, 1);
    // The player becomes a viewer of liftable and heavy but not of unknown, and only known
    // entities may be lifted.
    liftable.markKnown(player);
    heavy.markKnown(player);
    // Each call sends a 24-bit network id; the read succeeds and consumes the id even when the
    // carry is refused, and the result is what the player carries afterwards.
    const auto send = [&player](uint32_t netId) {
        ByteBuffer in;
        in.writeU24(netId);
        EXPECT_TRUE(player.readFromClient(PROP_CARRIED, in, false));
        EXPECT_EQ(in.bytesLeft(), 0u);
        return player.getCarried();
    };
    EXPECT_EQ(send(unknown.getNetworkId()), nullptr);
    EXPECT_EQ(send(heavy.getNetworkId()), nullptr);
    // A player cannot carry itself, and an id that matches no entity is refused.
    EXPECT_EQ(send(player.getNetworkId()), nullptr);
    EXPECT_EQ(send(999), nullptr);
    EXPECT_EQ(send(liftable.getNetworkId()), &liftable);
    // Sending the id of the entity already carried keeps it.
    EXPECT_EQ(send(liftable.getNetworkId()), &liftable);
    EXPECT_EQ(liftable.getCarrier(), &player);
    // An id of 0 lets go and clears the entity's carrier as well.
    EXPECT_EQ(send(0), nullptr);
    EXPECT_EQ(liftable.getCarrier(), nullptr);
    player.setAttributeInt(attributeKeys().glovePower, 2);
    EXPECT_EQ(send(heavy.getNetworkId()), &heavy);
}

TEST(ForceCounter, RunsFromOneTo255AndNeverReturnsToZero)
{
    // The counter goes up by one and wraps from 255 to 1, so it never returns to 0.
    EXPECT_EQ(nextForceCounter(0), 1);
    EXPECT_EQ(nextForceCounter(1), 2);
    EXPECT_EQ(nextForceCounter(254), 255);
    EXPECT_EQ(nextForceCounter(255), 1);
}

TEST_F(ClientFilter, ForceCounterRisesOncePerPropertyMessage)
{
    TestPlayer player;
    player.forceCounter = 255;
    bumpForceCounter(player, player.forceCounter);
    // While PROP_FORCE_COUNTER is still queued a second bump does nothing, so 255 becomes 1, not
    // 2.
    bumpForceCounter(player, player.forceCounter);
    EXPECT_EQ(player.forceCounter, 1);
    ASSERT_EQ(player.getChangedProperties().size(), 1u);
    EXPECT_EQ(player.getChangedProperties()[0], std::make_pair(uint8_t(PROP_FORCE_COUNTER), false));
    // After the updates are sent, the next bump counts again: 1 becomes 2.
    player.sendPropertyUpdates();
    bumpForceCounter(player, player.forceCounter);
    EXPECT_EQ(player.forceCounter, 2);
    EXPECT_EQ(player.getPropertyChangeTime(PROP_FORCE_COUNTER), 0.0); // transient: no later viewer gets it
}

// Values a client wrote before it saw the current counter are skipped; the current counter
// releases every forced id.
TEST(ForcedProperties, StaleMessagesSkipForcedIds)
{
    ForcedProperties forced;
    forced.force(PROP_X);
    forced.force(PROP_DIR);
    forced.force(200);
    // A counter of 3 against the current 4 is stale, so the forced ids stay forced.
    forced.acceptCounter(3, 4);
    EXPECT_TRUE(forced.isForced(PROP_X));
    EXPECT_TRUE(forced.isForced(PROP_DIR));
    EXPECT_FALSE(forced.isForced(PROP_Y));
    EXPECT_FALSE(forced.isForced(200));
    // Matching counters release every forced id.
    forced.acceptCounter(4, 4);
    EXPECT_FALSE(forced.isForced(PROP_X));
    EXPECT_FALSE(forced.isForced(PROP_DIR));
}

TEST(PassedOnIds, AreTheListedOnes)
{
    const uint32_t listed[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 16, 17, 19, 28, 29, 30, 31, 32, 34, 35, 36, 37,
        42, 44, 45, 46, 52, 57};
    uint32_t count = 0;
    // Counting over all 256 ids catches an id that is passed on but missing from the list; the
    // loop below catches a listed id that the function refuses.
    for (uint32_t id = 0; id < 256; ++id)
        count += isPassedOnToOthers(id);
    EXPECT_EQ(count, std::size(listed));
    for (uint32_t id : listed)
        EXPECT_TRUE(isPassedOnToOthers(id)) << id;
}

} // namespace
