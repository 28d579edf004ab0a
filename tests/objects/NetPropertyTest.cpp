/*
 * Checks how level entities turn numbered network properties into bytes and read them back. A
 * shared table of cases pairs an entity kind, a property id, a setup function and the exact bytes
 * expected. The writer test compares propertyBytes against that table. The round-trip test writes
 * with writeProperty, reads into a fresh entity of the same kind and writes again. The skip test
 * reads the same bytes once with skip on and once with it off, then compares the read positions.
 * Further tests cover what readers change on an entity, refused ids, cutting of long text, and
 * script tables that travel through the sgs context of the test engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "TestNetWorld.h"
#include "core/Names.h"
#include "objects/PropertyCodec.h"

using namespace Brivell;

namespace {

// Holds the engine and relay that the entities of each test are built against; NetPropertyTables
// takes its script context from this engine.
class NetProperty : public ::testing::Test {
protected:
    TestNetEngine engine;
    RecordingRelay relay;
};

// Chooses which of the two entities built for a case the setup result and the expected bytes
// belong to.
enum class Who { Object, Player };

// One encoding case. Setup receives both a fresh object and a fresh player but changes only the
// one named by who, and bytes is what that entity writes for id afterwards. An empty setup checks
// the encoding of the default state.
struct WriteCase {
    const char* name;
    Who who;
    uint32_t id;
    std::function<void(TestObject&, TestPlayer&)> setup;
    std::vector<uint8_t> bytes;
};

// Built anew on each call, so every test loop gets its own copies of the closures; the attribute
// keys are looked up once here and captured by value.
std::vector<WriteCase> writeCases()
{
    // NaN has no literal, so it is captured by the lambda that needs it; its case expects the same
    // bytes as a zero position.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const uint32_t hearts = attributeKeys().hearts;
    const uint32_t rupees = attributeKeys().rupees;
    // Out-of-range and NaN values still give a field of full width (three bytes for a position),
    // so a reader consumes the same count of bytes whatever value was written.
    return {
        {"hspeed 1.234", Who::Player, PROP_HSPEED, [](auto&, auto& p) { p.setHSpeed(1.234); }, {0x7B, 0x00}},
        {"hspeed -0.5", Who::Player, PROP_HSPEED, [](auto&, auto& p) { p.setHSpeed(-0.5); }, {0xCE, 0xFF}},
        {"x -3.7", Who::Object, PROP_X, [](auto& o, auto&) { o.setX(-3.7); }, {0xFD, 0xFF, 0xFF}},
        {"x NaN", Who::Object, PROP_X, [nan](auto& o, auto&) { o.setX(nan); }, {0, 0, 0}},
        {"x beyond the range", Who::Object, PROP_X, [](auto& o, auto&) { o.setX(1e300); },
            {0xFF, 0xFF, 0xFF}},
        {"y below the range", Who::Object, PROP_Y, [](auto& o, auto&) { o.setY(-1e300); }, {0, 0, 0}},
        {"hearts 2.5", Who::Player, PROP_HEARTS,
            [hearts](auto&, auto& p) { p.setAttributeReal(hearts, 2.5); }, {0x19, 0, 0}},
        {"rupees 70000", Who::Player, PROP_RUPEES,
            [rupees](auto&, auto& p) { p.setAttributeInt(rupees, 70000); }, {0x70, 0x11, 0x01}},
        {"absent bombs", Who::Player, PROP_BOMBS, [](auto&, auto&) {}, {0, 0, 0}},
        {"no linear move", Who::Object, PROP_LINEAR_MOVE, [](auto&, auto&) {}, {0}},
        {"linear move", Who::Object, PROP_LINEAR_MOVE,
            [](auto& o, auto&) {
                // The six values are passed as they stand; the case checks only the bytes they
                // produce, which begin with 1 where the empty case writes the single byte 0.
                o.setLinearMove({100, -2, 0.5, 1.5, -1, 16});
            },
            {1, 160, 0, 0, 50, 0, 0, 100, 0, 0, 0xFE, 0xFF, 0xFF, 150, 0, 0x9C, 0xFF}},
        {"empty chat", Who::Object, PROP_CHAT, [](auto&, auto&) {}, {0, 0}},
        {"chat", Who::Player, PROP_CHAT, [](auto&, auto& p) { p.setChat("hi"); }, {2, 0, 'h', 'i'}},
        {"colours", Who::Player, PROP_COLORS,
            [](auto&, auto& p) {
                // Six colours give 24 bytes, four per colour in the order set, most significant
                // byte first, as the first entry shows.
                p.colors = {0xFF8000C0, 1, 2, 3, 4, 5};
            },
            {0xFF, 0x80, 0x00, 0xC0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5}},
        {"object flags", Who::Object, PROP_MOVEMENT_FLAGS,
            [](auto& o, auto&) {
                // Light is a plain field and the sliding flag goes through the setter, yet both
                // land in the one movement-flags field; the reader test reads the same two bytes
                // back as visible, solid, light and sliding.
                o.light = true;
                o.setMovementFlags(MOVEMENT_FLAG_SLIDING);
            },
            {0x27, 0x00}},
        {"player flags never light", Who::Player, PROP_MOVEMENT_FLAGS,
            [](auto&, auto& p) {
                // The player's flags field is built from its visibility and movement flags, with
                // light left out.
                p.setVisible(false);
                p.setMovementFlags(MOVEMENT_FLAG_NO_BLOCKING);
            },
            {0x12, 0x00}},
        {"dir", Who::Player, PROP_DIR, [](auto&, auto& p) { p.setDir(3); }, {3}},
        {"level without one", Who::Object, PROP_LEVEL, [](auto&, auto&) {}, {0}},
        {"glove power", Who::Player, PROP_GLOVE_POWER,
            [](auto&, auto& p) { p.setAttributeInt(attributeKeys().glovePower, 3); }, {3, 0}},
        {"carry power -1", Who::Object, PROP_CARRY_POWER,
            [](auto& o, auto&) { o.setAttributeInt(attributeKeys().carryPower, -1); }, {0xFF}},
        {"z", Who::Object, PROP_Z, [](auto& o, auto&) { o.z = 12.9; }, {12, 0, 0}},
        {"depth offset", Who::Object, PROP_DEPTH_OFFSET, [](auto& o, auto&) { o.setDepthOffset(0.9); },
            {0x84, 0x03}},
        {"image", Who::Object, PROP_IMAGE, [](auto& o, auto&) { o.image = "a.png"; },
            {5, 'a', '.', 'p', 'n', 'g'}},
        {"image part", Who::Object, PROP_IMAGE_PART, [](auto& o, auto&) { o.setImagePart(1, 2, 300, 4); },
            {1, 1, 0, 2, 0, 0x2C, 0x01, 4, 0}},
        {"whole image", Who::Object, PROP_IMAGE_PART, [](auto&, auto&) {}, {0}},
        {"hurt", Who::Object, PROP_HURT, [](auto& o, auto&) { o.setHurt(48, -0.6, 0.8); },
            {0xC0, 0x12, 0xA8, 0xFD, 0xFF, 0x20, 0x03, 0}},
        {"sync interval in single precision", Who::Object, PROP_FORCE_COUNTER,
            [](auto& o, auto&) { o.syncInterval = 0.29f; }, {29, 0}},
        {"force counter", Who::Player, PROP_FORCE_COUNTER, [](auto&, auto& p) { p.forceCounter = 7; }, {7}},
        {"size", Who::Object, PROP_SIZE, [](auto& o, auto&) { o.setSize(48, 300); }, {48, 0, 0x2C, 0x01}},
        {"nickname", Who::Player, PROP_NICKNAME, [](auto&, auto& p) { p.nickname = "Al"; }, {2, 0, 'A', 'l'}},
        {"action -1", Who::Player, PROP_ACTION, [](auto&, auto& p) { p.action = -1; }, {0xFF}},
        {"no animation yet", Who::Object, PROP_ANI, [](auto&, auto&) {}, {0}},
        {"gravity", Who::Object, PROP_GRAVITY, [](auto& o, auto&) { o.setPhysics(0.25, -3); }, {25, 0}},
        {"terminal velocity", Who::Object, PROP_TERMINAL_VELOCITY,
            [](auto& o, auto&) { o.setPhysics(0.25, -3); }, {0xD4, 0xFE}},
    };
}

// Both entities are built fresh for every case so no case sees another's state; the static_cast
// gives the conditional a common type, since TestObject and TestPlayer meet only in
// AdvancedLevelObject.
TEST_F(NetProperty, WritersGiveTheFixedEncodings)
{
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.name);
        TestObject object;
        TestPlayer player;
        c.setup(object, player);
        AdvancedLevelObject& entity
            = c.who == Who::Object ? static_cast<AdvancedLevelObject&>(object) : player;
        // propertyBytes gives an optional, so a refused id fails this comparison instead of
        // matching an empty vector.
        EXPECT_EQ(propertyBytes(entity, c.id), c.bytes);
    }
}

// Reading a written value into a fresh entity and writing it again gives the same bytes.
TEST_F(NetProperty, EveryWrittenValueReadsBack)
{
    for (const WriteCase& c : writeCases()) {
        if (c.id == PROP_LEVEL)
            continue; // a client's level name is consumed and ignored
        SCOPED_TRACE(c.name);
        TestObject object, freshObject;
        TestPlayer player, freshPlayer;
        c.setup(object, player);
        const bool isObject = c.who == Who::Object;
        AdvancedLevelObject& source = isObject ? static_cast<AdvancedLevelObject&>(object) : player;
        AdvancedLevelObject& target = isObject ? static_cast<AdvancedLevelObject&>(freshObject) : freshPlayer;
        ByteBuffer bytes;
        // ASSERT ends the case on a failed write, since the read below would then run on an empty
        // buffer.
        ASSERT_TRUE(source.writeProperty(c.id, bytes, nullptr));
        // The read must use up exactly what was written; any leftover or overrun would misalign
        // whatever follows in the same buffer.
        EXPECT_TRUE(target.readProperty(c.id, bytes, false));
        EXPECT_EQ(bytes.bytesLeft(), 0u);
        if (c.id != PROP_X && c.id != PROP_Y) { // positions read back truncated
            EXPECT_EQ(propertyBytes(target, c.id), c.bytes);
        }
    }
}

// Feeds hand-built byte vectors to readers and checks the result through getters, including bytes
// that land differently on an object and on a player.
TEST_F(NetProperty, ReadersGiveTheValues)
{
    TestObject o;
    TestPlayer p;
    // Each call wraps its own vector, so a reader that stops short or runs past the end is caught
    // by the bytes-left check; the id goes into the failure message.
    const auto read = [](AdvancedLevelObject& e, uint32_t id, std::vector<uint8_t> bytes) {
        ByteBuffer in(bytes.data(), uint32_t(bytes.size()));
        EXPECT_TRUE(e.readProperty(id, in, false)) << id;
        EXPECT_EQ(in.bytesLeft(), 0u) << id;
    };
    read(o, PROP_HSPEED, {0xCE, 0xFF});
    EXPECT_EQ(o.getReceivedVelocityX(), -0.5); // objects keep a client's speeds apart
    EXPECT_EQ(o.getHSpeed(), 0.0);
    read(p, PROP_HSPEED, {0xCE, 0xFF});
    EXPECT_EQ(p.getHSpeed(), -0.5);
    // Only the whole part survives: the three bytes an object writes for x of -3.7 read back as
    // -3.
    read(p, PROP_X, {0xFD, 0xFF, 0xFF});
    EXPECT_EQ(p.getX(), -3.0);
    read(p, PROP_HEARTS, {0x19, 0, 0});
    EXPECT_EQ(p.getAttributeReal(attributeKeys().hearts, 0), 2.5);
    read(p, PROP_RUPEES, {0xFF, 0xFF, 0xFF}); // counts are unsigned
    EXPECT_EQ(p.getAttributeInt(attributeKeys().rupees), 0xFFFFFF);
    read(o, PROP_CARRY_POWER, {0xFF}); // object powers are signed
    EXPECT_EQ(o.getAttributeInt(attributeKeys().carryPower), -1);
    read(o, PROP_MOVEMENT_FLAGS, {0x27, 0x00});
    EXPECT_TRUE(o.isVisible() && o.isSolid() && o.light);
    EXPECT_EQ(o.getMovementFlags(), MOVEMENT_FLAG_SLIDING);
    // A move is set first so that reading the single byte 0 can be seen to clear it.
    o.setLinearMove({1, 2, 0, 1, 1, 4});
    read(o, PROP_LINEAR_MOVE, {0});
    EXPECT_EQ(o.getLinearMove(), nullptr);
    read(
        p, PROP_COLORS, {0xFF, 0x80, 0x00, 0xC0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5});
    EXPECT_EQ(p.colors[0], 0xFF8000C0u);
    // One read of the colours is expected to apply them exactly once.
    EXPECT_EQ(p.colorApplications, 1);
    read(p, PROP_ACTION, {ACTION_DIE});
    EXPECT_EQ(p.action, ACTION_DIE);
    // The player's horizontal speed, -0.5 since the read above, is 0 after reading ACTION_DIE.
    EXPECT_EQ(p.getHSpeed(), 0.0);
    // The head text is read into the animation's head attribute; it has no case in the writer
    // table.
    read(p, PROP_HEAD, {3, 'h', '.', 'p'});
    EXPECT_EQ(p.ani.getAttribute(names().head).text(), "h.p");
}

// Ids without an encoding, and ids beyond 60, are neither written nor read.
TEST_F(NetProperty, IdsWithoutEncodingAreRefused)
{
    TestObject o;
    TestPlayer p;
    for (uint32_t id : {5u, 15u, 16u, 27u, 32u, 33u, 38u, 44u, 46u, 49u, 53u, 54u, 61u, 255u}) {
        SCOPED_TRACE(id);
        for (AdvancedLevelObject* e :
            {static_cast<AdvancedLevelObject*>(&o), static_cast<AdvancedLevelObject*>(&p)}) {
            // Each refused id is tried on both kinds: nothing is written, and a refused read
            // leaves the read position at 0.
            EXPECT_EQ(propertyBytes(*e, id), std::nullopt);
            ByteBuffer in("\1\2\3", 3);
            EXPECT_FALSE(e->readProperty(id, in, false));
            EXPECT_EQ(in.readPos(), 0u);
        }
    }
    // Class splits: z is an object property, the level name is not written for a player without a level.
    EXPECT_EQ(propertyBytes(p, PROP_Z), std::nullopt);
    EXPECT_EQ(propertyBytes(p, PROP_LEVEL), std::nullopt);
    // The player table is only written for a viewer that has a table on the object; no viewer, or
    // a viewer without one, gives nothing.
    EXPECT_EQ(propertyBytes(o, PROP_PLAYER_TABLE), std::nullopt);
    EXPECT_EQ(propertyBytes(o, PROP_PLAYER_TABLE, &p), std::nullopt); // no table for that viewer
}

// With skip set a reader consumes exactly what it would read and changes nothing.
TEST_F(NetProperty, SkipConsumesTheSameBytesAndAppliesNothing)
{
    // Three entities per kind: one writes, one reads with skip and one reads normally, so both
    // reads see identical bytes.
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.name);
        TestObject object, skipped, applied;
        TestPlayer player, skippedPlayer, appliedPlayer;
        c.setup(object, player);
        const bool isObject = c.who == Who::Object;
        AdvancedLevelObject& source = isObject ? static_cast<AdvancedLevelObject&>(object) : player;
        AdvancedLevelObject& skipTarget
            = isObject ? static_cast<AdvancedLevelObject&>(skipped) : skippedPlayer;
        AdvancedLevelObject& readTarget
            = isObject ? static_cast<AdvancedLevelObject&>(applied) : appliedPlayer;
        ByteBuffer bytes;
        ASSERT_TRUE(source.writeProperty(c.id, bytes, nullptr));
        // The buffer is copied before either read so both readers start at the same position.
        ByteBuffer copy = bytes;
        // The skip target's own bytes before the read are the baseline; they must match
        // afterwards, including ids whose default writes nothing.
        const std::optional<std::vector<uint8_t>> before = propertyBytes(skipTarget, c.id);
        EXPECT_TRUE(skipTarget.readProperty(c.id, bytes, true));
        EXPECT_TRUE(readTarget.readProperty(c.id, copy, false));
        EXPECT_EQ(bytes.readPos(), copy.readPos());
        EXPECT_EQ(propertyBytes(skipTarget, c.id), before);
    }
}

// A 300-character animation spec is written as a one-byte length of 255 followed by its first 255
// characters, 256 bytes in all.
TEST_F(NetProperty, TextsAreCutToTheirField)
{
    TestObject o;
    const std::string spec(300, 'a');
    o.setAni(spec);
    const std::optional<std::vector<uint8_t>> bytes = propertyBytes(o, PROP_ANI);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 256u);
    EXPECT_EQ((*bytes)[0], 255);
    EXPECT_EQ(std::string(bytes->begin() + 1, bytes->end()), spec.substr(0, 255));
}

// Adds helpers over the engine's script context for tables that travel as properties.
class NetPropertyTables : public NetProperty {
protected:
    sgs_Context* C() { return engine.getScriptEngine(); }
    void put(UserTable& table, const char* key, sgs_Variable value) { table.set(C(), key, value, true); }
    // Fetches a key and turns the value into text through the script stack. The key string and the
    // fetched variable are released and the pushed copy is popped, so the stack is left as found,
    // which the client-table test checks at its end. A missing key prints as null.
    std::string keyOf(UserTable& table, const char* key)
    {
        sgs_Variable k, out;
        sgs_InitString(C(), &k, key);
        table.get(out, C(), k);
        sgs_Release(C(), &k);
        sgs_PushVariable(C(), out);
        sgs_Release(C(), &out);
        std::string text = sgs_ToString(C(), -1);
        sgs_Pop(C(), 1);
        return text;
    }
};

// Writes a table holding k = 7 and reads it into a table that already holds old = 1.
TEST_F(NetPropertyTables, ClientTableTravelsAndOnlyADictIsApplied)
{
    TestObject source, target;
    put(*source.getClientTable(), "k", sgs_MakeInt(7));
    ByteBuffer bytes;
    ASSERT_TRUE(source.writeProperty(PROP_CLIENT_TABLE, bytes, nullptr));
    put(*target.getClientTable(), "old", sgs_MakeInt(1));
    ASSERT_TRUE(target.readProperty(PROP_CLIENT_TABLE, bytes, false));
    EXPECT_EQ(keyOf(*target.getClientTable(), "k"), "7");
    EXPECT_EQ(keyOf(*target.getClientTable(), "old"), "null"); // replaced, not merged

    // Length 0, a value that is not a dict, and bytes the reader refuses leave the table alone.
    sgs_Variable number = sgs_MakeInt(5);
    // A serialised integer is a payload that decodes but is not a dict.
    sgs_SerializeExt(C(), number, 2);
    const std::string notADict(sgs_GetStringPtr(C(), -1), size_t(sgs_GetStringSize(C(), -1)));
    sgs_Pop(C(), 1);
    // Each payload is written with a two-byte length, the same prefix the table writer puts before
    // its bytes.
    for (const std::string& payload : {std::string(), notADict, std::string("\xFF\x01garbage", 9)}) {
        ByteBuffer in;
        in.writeString(payload, 2);
        // Every read succeeds and uses up its full length even when the payload is dropped, and k
        // keeps its value of 7.
        EXPECT_TRUE(target.readProperty(PROP_CLIENT_TABLE, in, false));
        EXPECT_EQ(in.bytesLeft(), 0u);
        EXPECT_EQ(keyOf(*target.getClientTable(), "k"), "7");
    }
    // None of the reads or helpers may leave values on the script stack.
    EXPECT_EQ(sgs_StackSize(C()), 0);
}

// A cut table would be corrupt data for the client: it goes out empty instead, with one line.
TEST_F(NetPropertyTables, OversizedTableIsWrittenAsLengthZero)
{
    // 70000 characters make the serialised table longer than the 65535 a two-byte length can
    // state.
    TestObject o;
    const std::string big(70000, 'x');
    sgs_Variable value;
    sgs_InitStringBuf(C(), &value, big.data(), sgs_SizeVal(big.size()));
    put(*o.getClientTable(), "big", value);
    sgs_Release(C(), &value);
    testing::internal::CaptureStdout();
    EXPECT_EQ(propertyBytes(o, PROP_CLIENT_TABLE), (std::vector<uint8_t> {0, 0}));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1);

    // A length past the end of the message counts as the bytes left.
    ByteBuffer shortMessage("\xFF\xFF\x01", 3);
    EXPECT_TRUE(o.readProperty(PROP_CLIENT_TABLE, shortMessage, false));
    EXPECT_EQ(shortMessage.bytesLeft(), 0u);
}

// The table exists only for viewer, so writing for other yields nothing.
TEST_F(NetPropertyTables, PlayerTableIsWrittenForItsViewerOnly)
{
    TestObject o;
    TestPlayer viewer, other;
    o.playerTables[&viewer] = std::make_unique<UserTable>(C(), nullptr);
    put(*o.playerTables[&viewer], "n", sgs_MakeInt(1));
    const std::optional<std::vector<uint8_t>> bytes = propertyBytes(o, PROP_PLAYER_TABLE, &viewer);
    ASSERT_TRUE(bytes);
    // The first two bytes, low byte first, give the length of the rest.
    EXPECT_EQ(size_t((*bytes)[0] | (*bytes)[1] << 8), bytes->size() - 2);
    EXPECT_EQ(propertyBytes(o, PROP_PLAYER_TABLE, &other), std::nullopt);
}

} // namespace
