/*
 * Checks the byte body that Level::writeContents builds by decoding it with readBody, which reads
 * the fields in the order a client would and records whether the read ended on the last byte.
 * RecordingClient is the client. The level asks it to send the class of each classed object and to
 * name that class, and it logs every name it is asked to send. The tests cover a standalone level
 * with one record of each kind, an empty level, a level placed in a world map, counts capped at
 * their field widths, and a body too large to build.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "level/Level.h"
#include "level/LevelContentsClient.h"
#include "level/Overworld.h"
#include "level/Sign.h"
#include "level/Tilemap.h"
#include "tests/level/TestLevelHost.h"

using namespace Brivell;

namespace {

// Stands in for an object class: the level only passes it back to its client.
struct FakeClass {
    std::string name;
};

// Logs the class names the level asks it to send, in call order, so a test can check how many
// times each class was requested.
class RecordingClient : public LevelContentsClient {
public:
    void sendNpcClass(NpcClass& npcClass) override { sent.emplace_back(getNpcClassName(npcClass)); }
    std::string_view getNpcClassName(const NpcClass& npcClass) const override
    {
        // This works only because every class pointer given to the level in these tests comes from
        // asClass, so the object behind it is a FakeClass.
        return reinterpret_cast<const FakeClass&>(npcClass).name;
    }
    std::vector<std::string> sent;
};

NpcClass* asClass(FakeClass& fake) { return reinterpret_cast<NpcClass*>(&fake); }

// Holds the decoded fields of one body. consumedExactly is false when bytes are left after the
// last object record.
struct Body {
    std::string name, world;
    uint32_t x, y, width, height;
    std::string tileset;
    struct Layer {
        uint32_t index, x, y, width, height;
        std::vector<uint32_t> tiles;
    };
    std::vector<Layer> layers;
    struct SignRecord {
        uint32_t x, y, width, height;
        std::string text;
    };
    std::vector<SignRecord> signs;
    struct Record {
        std::string className;
        uint32_t x, y, width, height;
        std::string image;
    };
    std::vector<Record> records;
    bool consumedExactly;
};

// Reads a level body back the way a client does.
Body readBody(ByteBuffer in)
{
    Body body;
    // The argument is the width of the length prefix in bytes: the empty-level test counts 1 + 8
    // bytes for "empty.nw".
    body.name = in.readString(1);
    body.world = in.readString(1);
    body.x = in.readU24();
    body.y = in.readU24();
    body.width = in.readU24();
    body.height = in.readU24();
    body.tileset = in.readString(1);
    // The layer count is one byte, so the crowded test's 300 layers come back as 255. Each layer
    // lists its index and its 3-byte position and size, then width × height 4-byte tile values.
    for (uint32_t n = in.readU8(); n > 0; --n) {
        // A braced list evaluates its elements left to right, so the reads follow the field order.
        // Passing them as function arguments would not guarantee that order.
        Body::Layer layer {in.readU8(), in.readU24(), in.readU24(), in.readU24(), in.readU24(), {}};
        for (uint32_t i = 0; i < layer.width * layer.height; ++i)
            layer.tiles.push_back(in.readU32());
        body.layers.push_back(layer);
    }
    // Signs have a 2-byte count and 3-byte x, y, width and height. Their text takes a 3-byte
    // length, which is why the 70000-character text below can be read back.
    for (uint32_t n = in.readU16(); n > 0; --n)
        body.signs.push_back({in.readU24(), in.readU24(), in.readU24(), in.readU24(), in.readString(3)});
    // Object records have a 2-byte count. Each holds its class name (empty when the object has no
    // class), 3-byte x and y, 2-byte width and height, and the image name.
    for (uint32_t n = in.readU16(); n > 0; --n) {
        std::string className = in.readString(1);
        body.records.push_back(
            {className, in.readU24(), in.readU24(), in.readU16(), in.readU16(), in.readString(1)});
    }
    body.consumedExactly = in.bytesLeft() == 0 && in.readPos() == in.size();
    return body;
}

} // namespace

// The level is at (0, 0) outside any world map, so the world name is empty and the tileset and
// position are the level's own.
TEST(LevelContents, StandaloneLevelWithEveryKindOfRecord)
{
    TestLevelHost host(false);
    Level level(&host, 0, 0, "cave.nw");
    level.setSize(32, 16);
    level.setTilesetImage("cave.png");
    Tilemap* layer = level.getOrCreateLayer(3);
    layer->setTile(1, 0, makeTileValue(5, 6, 2));
    // A negative x must come out as its 24-bit two's complement, checked further down.
    auto sign = std::make_unique<Sign>(-16, 8, 32, 16);
    sign->text = std::string(70000, 's'); // longer than a 2-byte length
    level.addSign(std::move(sign));
    FakeClass chest {"chest"};
    // An object without a class: its record's class name is empty and the client is not asked to
    // send a class for it.
    level.getLocalObjects().push_back({"door.png", nullptr, 4, 8, 16, 32, {}});
    // The x of 10.9 is written as the whole number 10.
    level.getLocalObjects().push_back({"chest.png", asClass(chest), 10.9, 20, 32, 16, {}});
    // An x of −3 is written as 0xFFFFFD, the 24-bit two's complement of −3.
    level.getLocalObjects().push_back({"chest.png", asClass(chest), -3, 0, 1, 1, {}});

    RecordingClient client;
    ByteBuffer out;
    // The call returns false only when the body cannot be built, as the last test shows.
    ASSERT_TRUE(level.writeContents(client, out));
    const Body body = readBody(out);
    EXPECT_TRUE(body.consumedExactly);
    EXPECT_EQ(body.name, "cave.nw");
    EXPECT_EQ(body.world, "");
    EXPECT_EQ(body.tileset, "cave.png");
    EXPECT_EQ(std::vector<uint32_t>({body.x, body.y, body.width, body.height}),
        std::vector<uint32_t>({0, 0, 32, 16}));
    ASSERT_EQ(body.layers.size(), 1u);
    EXPECT_EQ(body.layers[0].index, 3u);
    EXPECT_EQ(body.layers[0].tiles, layer->getTiles());
    ASSERT_EQ(body.signs.size(), 1u);
    EXPECT_EQ(body.signs[0].x, 0xFFFFF0u); // -16 as a 24-bit two's complement
    EXPECT_EQ(body.signs[0].text.size(), 70000u);
    ASSERT_EQ(body.records.size(), 3u);
    EXPECT_EQ(body.records[0].className, "");
    EXPECT_EQ(body.records[1].className, "chest");
    EXPECT_EQ(body.records[1].x, 10u);
    EXPECT_EQ(body.records[2].x, 0xFFFFFDu);
    EXPECT_EQ(body.records[1].image, "chest.png");
    // Each class record asks for its class first; sending it once per client is the client's part.
    EXPECT_EQ(client.sent, std::vector<std::string>({"chest", "chest"}));
}

TEST(LevelContents, EmptyLevelWritesThreeZeroCountsAndNothingAfter)
{
    TestLevelHost host(false);
    Level level(&host, 0, 0, "empty.nw");
    RecordingClient client;
    ByteBuffer out;
    ASSERT_TRUE(level.writeContents(client, out));
    const Body body = readBody(out);
    EXPECT_TRUE(body.consumedExactly);
    EXPECT_TRUE(body.layers.empty() && body.signs.empty() && body.records.empty());
    // name, world name, four u24, tileset name, then the counts u8, u16, u16.
    EXPECT_EQ(out.size(), 1 + 8 + 1 + 12 + 1 + 1 + 2 + 2u);
}

TEST(LevelContents, LevelOfAWorldMapWritesTheMapsNameTilesetAndWorldPosition)
{
    TestLevelHost host(false);
    Level& level = host.addLevel("home");
    level.setSize(1024, 1024);
    level.setTilesetImage("own.png");
    // The map is loaded after the level exists, so placing the level in the map moves it and gives
    // it the map's name and tileset.
    Overworld map(&host, "land.qmap");
    // The third row, ",home", puts the level in column 1 of row 2. With 1024-pixel cells that
    // gives x = 1024 and y = 2048, and "world.png" replaces the level's own "own.png".
    ASSERT_TRUE(map.loadFromLines({"MAP", "WIDTH 2", "HEIGHT 3", "TILESETIMAGE world.png", "LEVELNAMES", ",",
        ",", ",home", "LEVELNAMESEND"}));
    RecordingClient client;
    ByteBuffer out;
    ASSERT_TRUE(level.writeContents(client, out));
    const Body body = readBody(out);
    EXPECT_EQ(body.world, "land.qmap");
    EXPECT_EQ(body.tileset, "world.png");
    EXPECT_EQ(body.x, 1024u);
    EXPECT_EQ(body.y, 2048u);
}

TEST(LevelContents, CountsStopAtTheirFieldsAndOversizedBodiesAreNotBuilt)
{
    TestLevelHost host(false);
    Level level(&host, 0, 0, "crowded.nw");
    // 0x10000 signs and 0x10001 objects are one and two more than a 2-byte count holds, and 300
    // layers are more than a one-byte count holds.
    for (int i = 0; i < 0x10000; ++i)
        level.addSign(std::make_unique<Sign>(0, 0, 16, 16));
    for (int i = 0; i < 0x10001; ++i)
        level.getLocalObjects().push_back({"", nullptr, 0, 0, 1, 1, {}});
    for (uint32_t i = 0; i < 300; ++i)
        level.getOrCreateLayer(i);
    RecordingClient client;
    ByteBuffer out;
    level.setSize(16, 16);
    ASSERT_TRUE(level.writeContents(client, out));
    const Body body = readBody(out);
    // Because the body is consumed exactly, the records past each cap are left out rather than
    // written after a capped count.
    EXPECT_TRUE(body.consumedExactly);
    EXPECT_EQ(body.layers.size(), 255u);
    EXPECT_EQ(body.signs.size(), 0xFFFFu);
    EXPECT_EQ(body.records.size(), 0xFFFFu);

    // 16 MiB of text: the body would not fit the message's length field.
    level.getSigns()[0]->text = std::string(0xFFFFFF, 't');
    // The buffer is made from one byte. The check below that it still holds one byte shows that a
    // refused body appends nothing.
    ByteBuffer refused(uint8_t(4));
    EXPECT_FALSE(level.writeContents(client, refused));
    EXPECT_EQ(refused.size(), 1u);
}
