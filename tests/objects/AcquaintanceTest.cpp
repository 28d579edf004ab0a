/*
 * Tests how level objects track the viewers that know them. Each object maps each viewer to the
 * game time it last saw the object, and the viewer's own set of known objects mirrors that map.
 * The tests advance the engine's game cycles between calls so the times differ. That lets them
 * tell a first sighting from a later one, and both from a change stamped after the last sighting.
 * Removal and deletion must clear every map on both sides, and only player viewers receive
 * packets, which the relay records for checking.
 */
#include <gtest/gtest.h>

#include "TestNetWorld.h"
#include "core/MessageTypes.h"

using namespace Brivell;

namespace {

// Entities come in through add() and each test body passes every one of them to removeEntity, so
// TearDown can free them all.
class Acquaintance : public ::testing::Test {
protected:
    TestNetEngine engine;
    RecordingRelay relay;

    // Every entity here lives on the heap and is deleted by the engine, as in the server.
    template <typename T> T& add()
    {
        T* entity = new T;
        EXPECT_TRUE(engine.addEntity(entity, false));
        return *entity;
    }
    // Runs after each test body, when every entity has been removed, so the engine frees them.
    void TearDown() override { engine.deleteRemovedEntities(); }
};

TEST_F(Acquaintance, MarkRefreshForget)
{
    TestObject& o = add<TestObject>();
    TestPlayer& p = add<TestPlayer>();
    engine.setGameCycles(1.5);
    // markKnown returns the time the viewer last saw the object: 0.0 for a first sighting, then
    // 1.5 when marked again at cycle 2.5.
    EXPECT_EQ(o.markKnown(p), 0.0);
    engine.setGameCycles(2.5);
    EXPECT_EQ(o.markKnown(p), 1.5);
    engine.setGameCycles(3.0);
    // refreshKnown moves a known viewer's time to the current cycle, here 3.0.
    o.refreshKnown(p);
    EXPECT_EQ(o.getKnownTime(p), 3.0);
    EXPECT_TRUE(p.getKnows().contains(&o));
    // forgetKnown reports whether the viewer was known, so a second call gives false; it also
    // takes o out of the viewer's own set.
    EXPECT_TRUE(o.forgetKnown(p));
    EXPECT_FALSE(o.forgetKnown(p));
    EXPECT_EQ(o.getKnownTime(p), 0.0);
    EXPECT_FALSE(p.getKnows().contains(&o));
    o.refreshKnown(p); // an unknown viewer is not added
    EXPECT_EQ(o.getKnownTime(p), 0.0);
    engine.removeEntity(&o);
    engine.removeEntity(&p);
}

// A viewer gets creation data at first sight, afterwards the changes remembered since it last saw
// the entity, or nothing.
TEST_F(Acquaintance, IntroductionFollowsWhatTheViewerSaw)
{
    // One row per situation; a markedId of 0 means no property changes before the introduction.
    struct Case {
        const char* name;
        bool seenBefore;
        uint32_t markedId;
        bool force;
        AdvancedLevelObject::Introduction expected;
        std::vector<uint8_t> tail; // after the type byte and the network id
    };
    const Case cases[] = {
        {"first sight", false, 0, false, AdvancedLevelObject::Introduction::Create, {}},
        {"seen, unchanged", true, 0, false, AdvancedLevelObject::Introduction::Nothing, {}},
        {"seen, remembered change", true, PROP_DIR, true, AdvancedLevelObject::Introduction::Refresh,
            {PROP_DIR, 2}},
        {"seen, transient change", true, PROP_DIR, false, AdvancedLevelObject::Introduction::Nothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at cycle 1 with fresh entities, so the sighting (cycle 1), the change
        // (cycle 2) and the introduction (cycle 3) are strictly ordered.
        engine.setGameCycles(1);
        TestObject& o = add<TestObject>();
        TestPlayer& p = add<TestPlayer>();
        ByteBuffer message;
        if (c.seenBefore)
            o.markKnown(p);
        engine.setGameCycles(2);
        if (c.markedId) {
            o.setDir(2);
            // Marking only queues the id; the force flag decides below whether the change is
            // stamped with cycle 2.
            o.markPropertyChanged(c.markedId, c.force);
            // What a send does with the marks: the forced ones are remembered.
            for (const auto& [id, force] : o.getChangedProperties())
                if (force)
                    o.stampPropertyChange(id);
        }
        engine.setGameCycles(3);
        // A Refresh is chosen when a stamp at cycle 2 is later than the viewer's sighting at cycle
        // 1; the transient change was never stamped, so it yields Nothing.
        EXPECT_EQ(o.introduceTo(p, message), c.expected);
        // Whatever it sends, introduceTo records the viewer at the current cycle.
        EXPECT_EQ(o.getKnownTime(p), 3.0);
        if (c.expected == AdvancedLevelObject::Introduction::Create) {
            EXPECT_EQ(message.data()[0], SERVER_PACKET_ENTITY_CREATE);
        }
        if (c.expected == AdvancedLevelObject::Introduction::Refresh) {
            std::vector<uint8_t> expected {SERVER_PACKET_ENTITY_REFRESH};
            ByteBuffer id;
            // The expected id bytes are written the same way as the message's, so the check does
            // not depend on which id the engine assigned.
            id.writeU24(o.getNetworkId());
            expected.insert(expected.end(), id.data(), id.data() + 3);
            expected.insert(expected.end(), c.tail.begin(), c.tail.end());
            EXPECT_EQ(bytesOf(message), expected);
        }
        engine.removeEntity(&o);
        engine.removeEntity(&p);
    }
}

// Here o is known by two players and one plain object, is itself a viewer in first's and known's
// maps, and carries an entity; removing it must undo each of these links.
TEST_F(Acquaintance, RemovalTellsPlayerViewersAndEveryMapForgets)
{
    TestObject& o = add<TestObject>();
    TestPlayer& first = add<TestPlayer>();
    TestPlayer& second = add<TestPlayer>();
    TestObject& watcher = add<TestObject>();
    TestObject& known = add<TestObject>(); // o is a viewer in this one's map
    TestObject& carried = add<TestObject>();
    o.markKnown(first);
    o.markKnown(second);
    o.markKnown(watcher);
    first.markKnown(o);
    known.markKnown(o);
    o.setCarried(&carried);

    engine.removeEntity(&o);
    std::vector<AbstractLevelEntity*> told;
    // Every recorded packet must be the reliable removal notice carrying o's id; watcher, not a
    // player, gets none.
    for (const SentPacket& packet : relay.sent) {
        told.push_back(packet.to);
        ByteBuffer expected(SERVER_PACKET_ENTITY_REMOVED);
        expected.writeU24(o.getNetworkId());
        EXPECT_EQ(packet.bytes, bytesOf(expected));
        EXPECT_FALSE(packet.unreliable);
    }
    // Exactly the two players are told, each once.
    EXPECT_EQ(told.size(), 2u);
    EXPECT_TRUE(std::find(told.begin(), told.end(), &first) != told.end());
    EXPECT_TRUE(std::find(told.begin(), told.end(), &second) != told.end());
    for (AdvancedLevelObject* e :
        std::initializer_list<AdvancedLevelObject*> {&first, &second, &watcher, &known}) {
        EXPECT_EQ(e->getKnownTime(o), 0.0);
        EXPECT_FALSE(e->getKnows().contains(&o));
    }
    EXPECT_TRUE(o.getKnows().empty());
    // Removal also cuts the carry link at both ends.
    EXPECT_EQ(carried.getCarrier(), nullptr);
    EXPECT_EQ(o.getCarried(), nullptr);
    EXPECT_TRUE(o.getKnownBy().empty());
    for (AbstractLevelEntity* e :
        std::initializer_list<AbstractLevelEntity*> {&first, &second, &watcher, &known, &carried})
        engine.removeEntity(e);
}

// Viewers deleted in either order leave no map holding a freed entity (checked under ASan).
TEST_F(Acquaintance, DeletionInAnyOrderLeavesNoDanglingEntry)
{
    // The object goes first in one round and the player in the other; each round deletes at once,
    // so any pointer left in the survivor's maps would be to freed memory.
    for (bool viewerFirst : {false, true}) {
        TestObject& o = add<TestObject>();
        TestPlayer& p = add<TestPlayer>();
        o.markKnown(p);
        p.markKnown(o);
        engine.removeEntity(viewerFirst ? static_cast<AbstractLevelEntity*>(&p) : &o);
        engine.deleteRemovedEntities();
        AdvancedLevelObject& survivor = viewerFirst ? static_cast<AdvancedLevelObject&>(o) : p;
        EXPECT_TRUE(survivor.getKnownBy().empty());
        EXPECT_TRUE(survivor.getKnows().empty());
        engine.removeEntity(&survivor);
    }
}

// o's viewers are one player and one object; only the player gets the packet, sent unreliably as
// asked.
TEST_F(Acquaintance, SendToKnownReachesPlayersOnly)
{
    TestObject& o = add<TestObject>();
    TestPlayer& p = add<TestPlayer>();
    TestPlayer& q = add<TestPlayer>();
    TestObject& other = add<TestObject>();
    o.markKnown(p);
    o.markKnown(other);
    p.markKnown(q);
    p.markKnown(other);
    const ByteBuffer message(SERVER_PACKET_PROPERTIES);
    // Output is captured around each send; o's unreliable send prints nothing, while p's reliable
    // one prints a viewer count of 1 although p has two viewers.
    testing::internal::CaptureStdout();
    o.sendToKnown(message, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(relay.sent.size(), 1u);
    EXPECT_EQ(relay.sent[0].to, &p);
    EXPECT_TRUE(relay.sent[0].unreliable);
    testing::internal::CaptureStdout();
    p.sendToKnown(message, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Send to known: 1 viewers\n");
    ASSERT_EQ(relay.sent.size(), 2u);
    EXPECT_EQ(relay.sent[1].to, &q);
    for (AbstractLevelEntity* e : std::initializer_list<AbstractLevelEntity*> {&o, &p, &q, &other})
        engine.removeEntity(e);
}

} // namespace
