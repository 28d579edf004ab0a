/*
 * Tests which levels an entity watches on a 9 x 9 world map, which watcher changes reach the
 * relay, and which players receive property updates. The fixture writes a map file that names each
 * cell "column_row", loads it into an Overworld backed by a TestLevelHost, and at() looks levels
 * up by that name. cellsOf turns a level set back into map cells by dividing level positions by
 * 1024. block builds the expected rectangle of cells. told drains the relay's recorded watcher
 * calls into added and removed cell sets, so each check sees only the calls made since the
 * previous one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "../level/TestLevelHost.h"
#include "TestNetWorld.h"
#include "core/MessageTypes.h"
#include "level/Overworld.h"

using namespace Brivell;

namespace {

// A world map of 9 x 9 levels named "column_row", plus one standalone level.
class WatchedLevels : public ::testing::Test {
protected:
    WatchedLevels()
    {
        // One file per process: the suite's tests run in parallel processes.
        const std::string path = testing::TempDir() + "/watched-levels-" + std::to_string(getpid()) + ".qmap";
        std::ofstream file(path);
        // The map file is a header giving the map's size, then one line of level names per row
        // between LEVELNAMES and LEVELNAMESEND.
        file << "map\nWIDTH 9\nHEIGHT 9\nLEVELNAMES\n";
        for (int row = 0; row < 9; ++row)
            for (int column = 0; column < 9; ++column)
                file << column << '_' << row << (column < 8 ? "," : "\n");
        file << "LEVELNAMESEND\n";
        file.close();
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void, which a constructor is not.
        EXPECT_TRUE(overworld.loadFromFile(path));
    }
    Level& at(int column, int row)
    {
        // The result is dereferenced unchecked, so callers pass only columns and rows 0 to 8,
        // which the map file named.
        return *host.findLevel(std::to_string(column) + "_" + std::to_string(row));
    }
    std::set<std::pair<int, int>> cellsOf(const AdvancedLevelObject::LevelSet& levels)
    {
        std::set<std::pair<int, int>> cells;
        for (Level* level : levels)
            cells.insert({int(level->getX()) / 1024, int(level->getY()) / 1024});
        return cells;
    }
    // Both ranges are inclusive: block(3, 7, 4, 6) is 5 x 3 = 15 cells.
    std::set<std::pair<int, int>> block(int column0, int column1, int row0, int row1)
    {
        std::set<std::pair<int, int>> cells;
        for (int column = column0; column <= column1; ++column)
            for (int row = row0; row <= row1; ++row)
                cells.insert({column, row});
        return cells;
    }
    // The cells the relay was told about since the last call, by direction.
    std::pair<std::set<std::pair<int, int>>, std::set<std::pair<int, int>>> told()
    {
        AdvancedLevelObject::LevelSet added, removed;
        for (const WatcherCall& call : relay.watchers)
            (call.added ? added : removed).insert(call.level);
        // Cleared so the next told() reports only calls made after this one.
        relay.watchers.clear();
        return {cellsOf(added), cellsOf(removed)};
    }

    TestNetEngine engine;
    RecordingRelay relay;
    TestLevelHost host;
    // Declared after host because it is built with &host, and members are built in declaration
    // order.
    Overworld overworld {&host, HashedString("world")};
};

TEST_F(WatchedLevels, WorldMapEntityWatchesFiveByThreeLevels)
{
    TestObject o(&at(5, 5), 5 * 1024 + 10, 5 * 1024 + 10);
    // From cell (5, 5) the entity watches two columns and one row on each side: columns 3 to 7,
    // rows 4 to 6.
    EXPECT_EQ(cellsOf(o.updateWatchedLevels(false)), block(3, 7, 4, 6));
    EXPECT_EQ(told(), std::make_pair(block(3, 7, 4, 6), std::set<std::pair<int, int>> {}));

    // An unchanged block sends no watcher calls at all.
    o.updateWatchedLevels(false); // kept: nobody is told
    EXPECT_TRUE(relay.watchers.empty());

    o.setLevel(&at(6, 5));
    EXPECT_EQ(cellsOf(o.updateWatchedLevels(true)), block(4, 8, 4, 6));
    // Moving one column east adds only column 8 and drops only column 3; columns 4 to 7 stay
    // watched without new calls.
    EXPECT_EQ(told(), std::make_pair(block(8, 8, 4, 6), block(3, 3, 4, 6)));
}

TEST_F(WatchedLevels, ViewRectangleWidensTheLevel)
{
    TestObject o(&at(1, 2), 0, 0);
    const Rectangle view = o.getViewRect();
    // The view is the level widened by 1500 on each side horizontally and 1000 vertically; level
    // (1, 2) starts at (1024, 2048).
    EXPECT_EQ(view.x, 1024 - 1500);
    EXPECT_EQ(view.y, 2048 - 1000);
    EXPECT_EQ(view.width, 1024 + 3000);
    EXPECT_EQ(view.height, 1024 + 2000);
    TestObject levelless(nullptr, 5, 6);
    const Rectangle own = levelless.getViewRect();
    // Without a level, the view is the object's own position with a 32 x 32 size.
    EXPECT_EQ(std::make_tuple(own.x, own.y, own.width, own.height), std::make_tuple(5.0, 6.0, 32, 32));
    // Near the edge of the world map the block is cut to the map.
    TestObject corner(&at(0, 0), 0, 0);
    // The block around (0, 0) would span columns -2 to 2 and rows -1 to 1; cut to the map, it
    // leaves columns 0 to 2 and rows 0 to 1, 6 cells.
    EXPECT_EQ(cellsOf(corner.updateWatchedLevels(false)), block(0, 2, 0, 1));
}

TEST_F(WatchedLevels, StandaloneLevelIsWatchedAlone)
{
    Level& alone = host.addLevel("alone");
    TestObject o(&alone, 0, 0);
    const AdvancedLevelObject::LevelSet& levels = o.updateWatchedLevels(false);
    // A level outside the world map gives a set holding that level only.
    EXPECT_EQ(levels, AdvancedLevelObject::LevelSet {&alone});
}

// An entity that loses its level, is held or is removed watches nothing, and the levels it
// watched lose it as a watcher; with nothing watched before, no level is told.
TEST_F(WatchedLevels, HeldRemovedOrLevellessEntitiesLeaveTheirLevels)
{
    // how 0 drops the level, 1 marks the entity held, 2 marks it removed.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        TestObject o(&at(5, 5), 0, 0);
        (void)o.updateWatchedLevels(false);
        // Clears the 15 additions, so the check below sees only the leaving.
        relay.watchers.clear();
        if (how == 0)
            o.setLevel(nullptr);
        else
            o.setFlags(how == 1 ? ENTITY_STATUS_HELD : ENTITY_STATUS_REMOVED);
        EXPECT_TRUE(o.updateWatchedLevels(true).empty());
        EXPECT_EQ(told(), std::make_pair(std::set<std::pair<int, int>> {}, block(3, 7, 4, 6)));
        // The second update starts from an empty watched set, so it reports nothing.
        EXPECT_TRUE(o.updateWatchedLevels(true).empty());
        EXPECT_TRUE(relay.watchers.empty());
    }
}

TEST_F(WatchedLevels, RemovalLeavesEveryWatchedLevel)
{
    auto* o = new TestObject(&at(5, 5), 0, 0);
    ASSERT_TRUE(engine.addEntity(o, false));
    (void)o->updateWatchedLevels(false);
    relay.watchers.clear();
    // Removal by itself, before deletion, already reports all 15 cells as left and drops the
    // watched set to null.
    engine.removeEntity(o);
    EXPECT_EQ(told(), std::make_pair(std::set<std::pair<int, int>> {}, block(3, 7, 4, 6)));
    EXPECT_EQ(o->getWatchedLevels(), nullptr);
    engine.deleteRemovedEntities();
}

// One message per send, built once, to every player located in a watched level (a sending
// player included); forced marks are remembered for later viewers, the others are not.
TEST_F(WatchedLevels, PropertyUpdatesReachThePlayersOfWatchedLevels)
{
    // self at (5, 5) watches columns 3 to 7 and rows 4 to 6: near at (7, 6) is inside that block,
    // and far at (8, 5) is outside it.
    TestPlayer self(&at(5, 5), 0, 0), near(&at(7, 6), 0, 0), far(&at(8, 5), 0, 0);
    TestObject object(&at(5, 5), 0, 0);
    for (AbstractLevelEntity* e : std::initializer_list<AbstractLevelEntity*> {&self, &near, &far, &object})
        e->getLevel()->addEntity(e);
    // The id appears in the packet right after the type byte, low byte first: 0x03, 0x02, 0x01.
    self.networkId = 0x010203;
    self.setDir(3);
    // Seven cycles become the change time recorded for the forced mark.
    engine.setGameCycles(7);
    self.markPropertyChanged(PROP_DIR, true);
    self.markPropertyChanged(PROP_MOVEMENT_FLAGS, false);
    self.sendPropertyUpdates();

    // The type byte and the three id bytes come first, then each marked property with its value.
    const std::vector<uint8_t> expected {
        SERVER_PACKET_PROPERTIES, 0x03, 0x02, 0x01, PROP_DIR, 3, PROP_MOVEMENT_FLAGS, 0x03, 0x00};
    std::set<AbstractLevelEntity*> receivers;
    for (const SentPacket& packet : relay.sent) {
        EXPECT_EQ(packet.bytes, expected);
        EXPECT_FALSE(packet.unreliable);
        receivers.insert(packet.to);
    }
    // Two packets, one for self and one for near; the object is no player and gets none.
    EXPECT_EQ(relay.sent.size(), 2u);
    EXPECT_EQ(receivers, (std::set<AbstractLevelEntity*> {&self, &near}));
    EXPECT_TRUE(self.getChangedProperties().empty());
    EXPECT_EQ(self.getPropertyChangeTime(PROP_DIR), 7.0);
    // The unforced mark is not remembered, so its change time stays 0.
    EXPECT_EQ(self.getPropertyChangeTime(PROP_MOVEMENT_FLAGS), 0.0);
    EXPECT_EQ(self.getLastChangeTime(), 7.0);

    relay.sent.clear();
    self.sendPropertyUpdates(); // nothing marked: the network id alone
    ASSERT_EQ(relay.sent.size(), 2u);
    // Still two receivers, but each packet holds only the first 4 bytes: the type and the id.
    EXPECT_EQ(relay.sent[0].bytes, std::vector<uint8_t>(expected.begin(), expected.begin() + 4));
    // Unregisters the stack entities from their levels before they go out of scope.
    for (AbstractLevelEntity* e : std::initializer_list<AbstractLevelEntity*> {&self, &near, &far, &object})
        e->getLevel()->removeEntity(e);
}

} // namespace
