/*
 * Tests the scriptable level object on a server engine: its defaults and full-state bytes, how an
 * action picks an animation, how class functions become events, how timer names reach onTimer and
 * onTimeout, and how script tables are sent and stamped. ServerEngine registers the objects a test
 * hands it and removes and deletes them when it goes; objects built on the stack are never added.
 * makeObject resets the global log array before the class's onCreated can run, so each object made
 * with it writes its events into a fresh list that engine.text reads back as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "engine/NpcClass.h"
#include "objects/ObjectEvents.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/level/TestLevelHost.h"
#include "tests/objects/TestNetWorld.h"

using namespace Brivell;

namespace {

class ServerEngine : public TestNetEngine {
public:
    ServerEngine()
    {
        // Set before init, so the engine starts as the server side.
        isServer = 1;
        init();
    }
    // The registry frees no entity on its own: what a test added is removed and deleted here.
    ~ServerEngine() override
    {
        // An entity that a test already removed and deleted no longer maps to its id, so only
        // those still registered are removed here; deleteRemovedEntities then frees them.
        for (const auto& [id, entity] : added)
            if (findEntityById(id) == entity)
                removeEntity(entity);
        deleteRemovedEntities();
    }
    // The id is kept with the pointer because the destructor looks entities up by id.
    ScriptableLevelObject* add(ScriptableLevelObject* object)
    {
        EXPECT_TRUE(addEntity(object, false));
        added.emplace_back(object->getId(), object);
        return object;
    }
    // Renders a script global as text, for example [created,null] for the log array.
    std::string text(const char* name) { return globalText(scriptEngine, name); }

    std::vector<std::pair<int32_t, AbstractLevelEntity*>> added;
};

// Server code of an inline class whose events append to the global `log`.
ScriptableLevelObject* makeObject(ServerEngine& engine, const char* code, Level* level = nullptr)
{
    (void)sgs_ExecString(engine.getScriptEngine(), "global log = [];");
    // The class is made from the code text; onCreated runs as the object is added, which is why
    // the log is reset first.
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString(code));
    return engine.add(new ScriptableLevelObject(level, 0, 0, 16, 16, &npcClass));
}

TEST(ScriptableLevelObject, NewObjectDefaultsAndCreationData)
{
    ServerEngine engine;
    // Built on the stack and never added, so no engine id is given and its destructor frees it.
    ScriptableLevelObject object(nullptr, 0, 0, 16, 16);
    EXPECT_EQ(object.getAction(), -1);
    EXPECT_DOUBLE_EQ(object.getDepthOffset(), 0.1);
    EXPECT_DOUBLE_EQ(object.getPropertySyncTime(), 1.0);
    EXPECT_TRUE(object.getCanSuspend());
    EXPECT_EQ(object.getKind(), ENTITY_KIND_OBJECT);
    EXPECT_TRUE(object.needsNetworkId());

    // Only the leading bytes are compared; the expected head uses the object's own writeProperty,
    // so the encodings of level, x and y need not be restated.
    ByteBuffer data;
    object.writeFullState(nullptr, data);
    std::vector<uint8_t> bytes = bytesOf(data);
    // kind, id, level (empty name), x, y, size 16 by 16, then no class and no creation arguments
    ByteBuffer head;
    head.writeU8(ENTITY_KIND_OBJECT);
    // Id 0, because the object was never added to the engine.
    head.writeU24(0);
    (void)object.writeProperty(PROP_LEVEL, head, nullptr);
    (void)object.writeProperty(PROP_X, head, nullptr);
    (void)object.writeProperty(PROP_Y, head, nullptr);
    head.writeU16(16);
    head.writeU16(16);
    // No class name, then zero creation arguments.
    head.writeU8(0);
    head.writeU8(0);
    const std::vector<uint8_t> expected = bytesOf(head);
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(expected.size())), expected);
    // then the image, the image part and the flags, with their ids
    EXPECT_EQ(bytes[expected.size()], PROP_IMAGE);
}

// The class name is written with a one-byte length before it and the creation-argument count, here
// 0, right after it.
TEST(ScriptableLevelObject, ClassNameInCreationData)
{
    ServerEngine engine;
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString("global x = 1;"));
    ScriptableLevelObject object(nullptr, 0, 0, 16, 16, &npcClass);
    ByteBuffer data;
    object.writeFullState(nullptr, data);
    const std::string name = npcClass.getName().text();
    const std::vector<uint8_t> bytes = bytesOf(data);
    const std::string all(bytes.begin(), bytes.end());
    const size_t at = all.find(name);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes[at - 1], name.size());
    EXPECT_EQ(bytes[at + name.size()], 0); // no creation arguments
}

// The default table maps action 1 to walk.qani and 2 to sword.qani and has 17 entries, so 17 and
// beyond, like negatives, store the action but find no animation. An own anis array is tried first
// and the defaults only past its end; an entry that is no string yields no animation.
TEST(ScriptableLevelObject, SetActionTable)
{
    const struct {
        const char* what;
        const char* anis; // script array, or null for none
        int32_t action;
        std::string ani; // expected animation spec afterwards
    } cases[] = {
        {"default animation", nullptr, 1, "walk.qani"},
        {"beyond the defaults only stores the action", nullptr, 17, ""},
        {"negative stores only", nullptr, -5, ""},
        {"own animation", "[\"a.qani\", \"b.qani\"]", 1, "b.qani"},
        {"an item that is no string changes nothing", "[\"a.qani\", 5]", 1, ""},
        {"beyond the array uses the default", "[\"a.qani\"]", 2, "sword.qani"},
        {"beyond both stores only", "[\"a.qani\"]", 20, ""},
    };
    ServerEngine engine;
    sgs_Context* C = engine.getScriptEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptableLevelObject object(nullptr, 0, 0, 16, 16);
        if (c.anis) {
            ASSERT_GE(sgs_ExecString(C, (std::string("global anis = ") + c.anis + ";").c_str()), 0);
            sgs_Variable array;
            sgs_GetGlobalByName(C, "anis", &array);
            object.setAnis(array);
            sgs_Release(C, &array);
        }
        object.setAction(c.action);
        EXPECT_EQ(object.getAction(), c.action);
        // The animation property is marked in every case, even when no animation is found.
        EXPECT_TRUE(object.isPropertyMarked(PROP_ANI));
        AniInstance* ani = object.findAniInstance();
        EXPECT_EQ(ani ? ani->getSpec().text() : std::string(), c.ani);
    }
}

// -1 is already a new object's action, so setting it again marks nothing.
TEST(ScriptableLevelObject, SameActionChangesNothingAndAnisStartFromDefaults)
{
    ServerEngine engine;
    ScriptableLevelObject object(nullptr, 0, 0, 16, 16);
    object.setAction(-1);
    EXPECT_FALSE(object.isPropertyMarked(PROP_ANI));
    const sgs_Variable anis = object.getAnis();
    // The defaults hold 17 entries, the last, at index 16, being dead.qani.
    ASSERT_EQ(sgs_ArraySize(anis), 17);
    sgs_Context* C = engine.getScriptEngine();
    sgs_Variable last;
    ASSERT_TRUE(sgs_GetIndex(C, anis, sgs_MakeInt(16), &last, 0));
    EXPECT_STREQ(sgs_GetStringPtrP(&last), "dead.qani");
    sgs_Release(C, &last);
}

// The event mask holds a bit for each event function the class defines. onCreated runs when the
// engine adds the object, with null since no creation arguments were given, and onDestroyed runs
// on removal, before deletion.
TEST(ScriptableLevelObject, AddedObjectRunsItsClassEvents)
{
    ServerEngine engine;
    ScriptableLevelObject* object = makeObject(engine,
        "function onCreated(a){ log.push(\"created\", a); } function onDestroyed(){ log.push(\"destroyed\"); "
        "}"
        "function onTimer(n){ log.push(\"timer\", n); }");
    EXPECT_EQ(object->getEventMask(), OBJECT_EVENT_CREATED | OBJECT_EVENT_DESTROYED | OBJECT_EVENT_TIMER);
    EXPECT_EQ(engine.text("log"), "[created,null]");
    engine.removeEntity(object);
    EXPECT_EQ(engine.text("log"), "[created,null,destroyed]");
    engine.deleteRemovedEntities();
}

TEST(ScriptableLevelObject, CreationArgumentsGoOnceToOnCreated)
{
    ServerEngine engine;
    sgs_Context* C = engine.getScriptEngine();
    (void)sgs_ExecString(C, "global log = [];");
    NpcClass& npcClass
        = engine.getNpcClassForCode(HashedString("function onCreated(a, b){ log.push(a, b); }"));
    auto* object = new ScriptableLevelObject(nullptr, 0, 0, 16, 16, &npcClass);
    sgs_Variable word;
    sgs_InitString(C, &word, "door");
    object->addCreationArg(word);
    object->addCreationArg(sgs_MakeInt(7));
    sgs_Release(C, &word);
    engine.add(object);
    EXPECT_EQ(engine.text("log"), "[door,7]");
    // Handing the arguments to onCreated empties the list, so a second onCreated call gets nulls.
    EXPECT_EQ(object->getCreationArgCount(), 0u);
    EXPECT_TRUE(object->onCreated());
    EXPECT_EQ(engine.text("log"), "[door,7,null,null]"); // handed over once
}

// With no onCreated bit, the arguments are never handed over and stay on the object.
TEST(ScriptableLevelObject, ObjectWithoutEventsKeepsItsArguments)
{
    ServerEngine engine;
    NpcClass& npcClass = engine.getNpcClassForCode(HashedString("global unrelated = 1;"));
    auto* object = new ScriptableLevelObject(nullptr, 0, 0, 16, 16, &npcClass);
    object->addCreationArg(sgs_MakeInt(1));
    engine.add(object);
    EXPECT_EQ(object->getEventMask(), 0u);
    EXPECT_EQ(object->getCreationArgCount(), 1u); // released with the object
}

// Timers named $s or $x plus a name call onTimer with the name after the prefix, so $sblink gives
// blink; _servertimeout calls onTimeout; an empty name, the $c prefix, _clienttimeout and plain
// names call nothing and return false.
TEST(ScriptableLevelObject, TimersBecomeEvents)
{
    const struct {
        const char* timer;
        bool ran;
        const char* log;
    } cases[] = {
        {"$sblink", true, "[timer,blink]"},
        {"$xblink", true, "[timer,blink]"},
        {"$s", false, "[]"},
        {"$cblink", false, "[]"}, // client tables are never made here
        {"_servertimeout", true, "[timeout]"},
        {"_clienttimeout", false, "[]"},
        {"blink", false, "[]"},
    };
    ServerEngine engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timer);
        // A new object per case also resets the log.
        ScriptableLevelObject* object = makeObject(engine,
            "function onTimer(n){ log.push(\"timer\", n); } function onTimeout(){ log.push(\"timeout\"); }");
        EXPECT_EQ(object->onTimerExpired(HashedString(c.timer)), c.ran);
        EXPECT_EQ(engine.text("log"), c.log);
        // Each object is removed here and all are deleted once after the loop.
        engine.removeEntity(object);
    }
    engine.deleteRemovedEntities();
}

TEST(ScriptableLevelObject, TimerSetByScriptRunsThroughTheUpdate)
{
    TestLevelHost host; // outlives the engine, which removes the object from its level
    ServerEngine engine;
    // The 40 ms timer falls within one update of 1.0, so onTimer gets ring from $sring.
    ScriptableLevelObject* object
        = makeObject(engine, "function onTimer(n){ log.push(n); }", &host.addLevel("a"));
    object->setTimer(HashedString("$sring"), 40);
    engine.updateEntities(1.0);
    EXPECT_EQ(engine.text("log"), "[ring]");
    // Nobody watches the level and no timer is left: the object falls asleep.
    EXPECT_TRUE(object->hasFlags(ENTITY_STATUS_ASLEEP));
}

// Any global with an event's name sets that event's bit, even one that is no function; the event
// then reports true though nothing is called, while an event without a bit reports false.
TEST(ScriptableLevelObject, KeyWithoutFunctionReportsTrueAndCallsNothing)
{
    ServerEngine engine;
    ScriptableLevelObject* object = makeObject(engine, "global onWasThrown = 5;");
    EXPECT_TRUE(object->hasEvent(OBJECT_EVENT_WAS_THROWN));
    EXPECT_TRUE(object->onWasThrown());
    EXPECT_FALSE(object->onDestroyed()); // no bit
}

TEST(ScriptableLevelObject, FireScriptEventLeavesTheArgumentsToTheCaller)
{
    ServerEngine engine;
    sgs_Context* C = engine.getScriptEngine();
    ScriptableLevelObject* first = makeObject(engine, "function ring(a, b){ log.push(a, b); }");
    // A second object of the same class shows that one argument vector serves two calls.
    ScriptableLevelObject* second = new ScriptableLevelObject(nullptr, 0, 0, 16, 16, first->getNpcClass());
    engine.add(second);
    sgs_Variable name;
    sgs_InitString(C, &name, "ring");
    sgs_Variable word;
    sgs_InitString(C, &word, "bell");
    const std::vector<sgs_Variable> args = {word, sgs_MakeInt(2)};
    EXPECT_TRUE(first->fireScriptEvent(name, args));
    EXPECT_TRUE(second->fireScriptEvent(name, args));
    EXPECT_EQ(engine.text("log"), "[bell,2,bell,2]");
    // The caller's string is unchanged after both calls and is still the caller's to release.
    EXPECT_STREQ(sgs_GetStringPtrP(&word), "bell");
    sgs_Release(C, &word);
    sgs_Release(C, &name);

    // An object without a class has no function to call and reports false.
    ScriptableLevelObject classless(nullptr, 0, 0, 16, 16);
    EXPECT_FALSE(classless.fireScriptEvent(sgs_MakeNull(), {}));
}

TEST(ScriptableLevelObject, ScriptValueLosesItsObjectWithTheObject)
{
    ServerEngine engine;
    sgs_Context* C = engine.getScriptEngine();
    sgs_Variable kept;
    {
        // The destructor clears the data pointer of the object's script value, so a reference held
        // past the object's life reads null instead of reaching freed memory.
        ScriptableLevelObject object(nullptr, 0, 0, 16, 16);
        kept = object.getScriptObject();
        sgs_Acquire(C, &kept);
        EXPECT_NE(sgs_GetObjectDataP(&kept), nullptr);
    }
    EXPECT_EQ(sgs_GetObjectDataP(&kept), nullptr);
    sgs_Release(C, &kept);
}

} // namespace

namespace {

// A string key and an integer value written by a script.
void writeKey(sgs_Context* C, UserTable& table, const char* key, sgs_Int value)
{
    table.set(C, std::string_view(key), sgs_MakeInt(value), false);
}

// True if any recorded packet went to that recipient with the given type as its first byte.
bool sentType(const RecordingRelay& relay, AbstractLevelEntity* to, uint8_t type)
{
    for (const SentPacket& packet : relay.sent)
        if (packet.to == to && !packet.bytes.empty() && packet.bytes[0] == type)
            return true;
    return false;
}

// Only string keys in the client table are sent: an integer key sends nothing and leaves the
// change time at 0. A string key goes at once to the player in the level and stamps
// PROP_CLIENT_TABLE with the game cycles, here 3, while a write to the save vars sends nothing.
TEST(ScriptableLevelObjectTables, ClientTableWritesGoAtOnceAndAreStamped)
{
    TestLevelHost host;
    ServerEngine engine;
    RecordingRelay relay;
    Level& level = host.addLevel("a");
    TestPlayer inside(&level, 0, 0);
    ScriptableLevelObject object(&level, 0, 0, 16, 16);
    level.addEntity(&inside);
    level.addEntity(&object);
    engine.setGameCycles(3);
    sgs_Context* C = engine.getScriptEngine();
    object.getClientTable()->set(C, sgs_MakeInt(1), sgs_MakeInt(2), false); // no string key
    EXPECT_TRUE(relay.sent.empty());
    EXPECT_DOUBLE_EQ(object.getPropertyChangeTime(PROP_CLIENT_TABLE), 0.0);

    writeKey(C, *object.getClientTable(), "k", 5);
    EXPECT_TRUE(sentType(relay, &inside, SERVER_PACKET_CLIENT_TABLE));
    EXPECT_DOUBLE_EQ(object.getPropertyChangeTime(PROP_CLIENT_TABLE), 3.0);

    relay.sent.clear();
    writeKey(C, *object.getSaveVars(), "s", 1);
    EXPECT_TRUE(relay.sent.empty());
    // Both were put into the level directly, so they are taken out before their stack lifetimes
    // end.
    level.removeEntity(&object);
    level.removeEntity(&inside);
}

// Before markKnown, a write to a player's table is not sent but comes first in the changed
// properties written for that player; afterwards writes go out as player-table packets.
// forgetKnown deletes the table in both cases and returns true only for a known player.
TEST(ScriptableLevelObjectTables, PlayerTablesGoToKnownPlayersAndDieWithTheAcquaintance)
{
    ServerEngine engine;
    RecordingRelay relay;
    TestPlayer player;
    ScriptableLevelObject object(nullptr, 0, 0, 16, 16);
    engine.setGameCycles(2);
    sgs_Context* C = engine.getScriptEngine();
    sgs_SetGlobalByName(C, "GAME_CYCLES", sgs_MakeReal(2)); // the clock tables stamp by

    writeKey(C, object.playerTable(player), "hp", 3); // not introduced yet: nothing sent
    EXPECT_TRUE(relay.sent.empty());
    ByteBuffer state;
    object.writeChangedProperties(&player, state, 0.0);
    const std::vector<uint8_t> bytes = bytesOf(state);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], PROP_PLAYER_TABLE); // in the creation data instead

    (void)object.markKnown(player);
    writeKey(C, object.playerTable(player), "hp", 4);
    EXPECT_TRUE(sentType(relay, &player, SERVER_PACKET_PLAYER_TABLE));

    EXPECT_TRUE(object.forgetKnown(player));
    EXPECT_EQ(object.getPlayerTable(player), nullptr);
    // A table made for a player never known is deleted too.
    TestPlayer stranger;
    (void)object.playerTable(stranger);
    EXPECT_FALSE(object.forgetKnown(stranger));
    EXPECT_EQ(object.getPlayerTable(stranger), nullptr);
}

} // namespace

namespace {

// On a new object, changes mark their property with force. Writing the same image name marks
// nothing, and setting visibility twice to the same value marks the movement flags once, unforced.
TEST(ScriptableLevelObject, ChangesMarkTheirProperties)
{
    ServerEngine engine;
    ScriptableLevelObject object(nullptr, 0, 0, 16, 16);
    object.setImage(HashedString("door.png"));
    object.setSolid(!object.isSolid());
    EXPECT_EQ(object.getChangedProperties(),
        (std::vector<std::pair<uint8_t, bool>> {{PROP_IMAGE, true}, {PROP_MOVEMENT_FLAGS, true}}));
    ScriptableLevelObject other(nullptr, 0, 0, 16, 16);
    other.setImage(HashedString()); // the same name: nothing
    const bool hidden = !other.isVisible();
    other.setVisible(hidden); // clients need not learn it later
    other.setVisible(hidden);
    EXPECT_EQ(
        other.getChangedProperties(), (std::vector<std::pair<uint8_t, bool>> {{PROP_MOVEMENT_FLAGS, false}}));
}

// Property messages go at most once per propertySyncTime game cycles.
TEST(ScriptableLevelObject, PropertySendsWaitForTheSyncTime)
{
    TestLevelHost host;
    ServerEngine engine;
    ScriptableLevelObject object(&host.addLevel("a"), 0, 0, 16, 16);
    object.setCanSuspend(false);
    object.markPropertyChanged(PROP_Z, true);
    // The first mark is sent in this update, so nothing is left and update returns false.
    EXPECT_FALSE(object.update(0.5)); // sent, nothing left to do
    EXPECT_FALSE(object.isPropertyMarked(PROP_Z));
    object.markPropertyChanged(PROP_Z, true);
    // Half a cycle after the send is less than the sync time of 1.0, so the mark waits and update
    // reports work left.
    engine.setGameCycles(0.5);
    EXPECT_TRUE(object.update(0.5)); // waits
    EXPECT_TRUE(object.isPropertyMarked(PROP_Z));
    // A full sync time has now passed since the first send, so the mark goes out.
    engine.setGameCycles(1.0);
    EXPECT_FALSE(object.update(0.5));
    EXPECT_FALSE(object.isPropertyMarked(PROP_Z));
}

} // namespace
