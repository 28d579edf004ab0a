/*
 * Tests how a level turns its pending object records into script objects or local records. The
 * fixture builds a throwaway world folder under the temp directory and makes it the working
 * directory, so class files under world/npcs are found. It starts a script engine with a global
 * log array and creates a level at (64, 32). Each test queues records with add, calls
 * createObjects, and reads the result through only and className. The class scripts push to log,
 * so the log shows which onCreated ran and with which arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/engine/TestEngine.h"

using namespace Brivell;

namespace {

const std::string& imageOf(const ScriptableLevelObject& object) { return object.getImage(); }

// A world folder of its own with a few class files, an engine that runs scripts, and a level at
// (64, 32) whose file records the tests write.
class LevelObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name both go into the folder name, so separate tests and
        // concurrent runs each get a folder of their own.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = std::filesystem::temp_directory_path()
            / ("level-objects-" + std::to_string(getpid()) + "-" + test->name());
        std::filesystem::create_directories(directory / "world" / "npcs");
        previous = std::filesystem::current_path();
        // Class files are looked up relative to the working directory, so the process moves into
        // the folder before any class is asked for.
        std::filesystem::current_path(directory);
        // Door has an image and a 32 by 48 shape, and logs its two creation arguments; Plain has
        // neither and logs only its name.
        writeClass("Door",
            "NPC001\nIMAGE door.png\nSHAPE 32 48\nSERVERCODE\n"
            "function onCreated(a, b) { log.push(\"Door\", a, b); }\nSERVERCODEEND\n");
        writeClass(
            "Plain", "NPC001\nSERVERCODE\nfunction onCreated() { log.push(\"Plain\"); }\nSERVERCODEEND\n");
        // The engine must be initialised before define can run script code or named classes can be
        // loaded.
        engine.init();
        engine.define("global log = [];");
        ownLevel = std::make_unique<Level>(&engine, 64, 32, HashedString("objects.nw"));
        level = ownLevel.get();
    }
    void TearDown() override
    {
        // Objects go first, while their level still exists; the working directory is restored
        // before the folder is removed, so the next test starts from where this one began.
        TearDownObjects();
        ownLevel.reset();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
    }

    // The level's objects go, as at the end of a tick.
    void TearDownObjects()
    {
        // A copy is walked, so removing entities from the engine cannot disturb a loop over the
        // level's own container.
        const std::vector<AbstractLevelEntity*> made(
            level->getEntities().begin(), level->getEntities().end());
        for (AbstractLevelEntity* entity : made)
            engine.removeEntity(entity);
        // removeEntity only marks entities; they are deleted here, which also leaves the level
        // empty for the next case of a looping test.
        engine.deleteRemovedEntities();
    }
    void writeClass(const std::string& name, const std::string& text)
    {
        std::ofstream(directory / "world" / "npcs" / (name + ".npc"), std::ios::binary) << text;
    }
    // Queues one record at offset (16, 8) with a 5 by 6 size; with the level at (64, 32), an
    // object made from it lands at (80, 40) unless its class supplies a shape.
    void add(std::string code, std::string image = "", std::string className = "")
    {
        PendingLevelObject record;
        record.image = std::move(image);
        record.code = std::move(code);
        record.className = std::move(className);
        // The flag follows the name, so an empty className means no reader class.
        record.hasClassName = record.className.empty() ? 0 : 1;
        record.x = 16;
        record.y = 8;
        record.width = 5;
        record.height = 6;
        level->getPendingObjects().push_back(std::move(record));
    }
    // The only object of the level, or null when there is none.
    ScriptableLevelObject* only()
    {
        if (level->getEntities().size() != 1)
            return nullptr;
        // Also null when the single entity is not a ScriptableLevelObject.
        return dynamic_cast<ScriptableLevelObject*>(*level->getEntities().begin());
    }
    std::string className()
    {
        ScriptableLevelObject* object = only();
        // "none" covers both cases: there is no single object, or the object has no class.
        return object && object->getNpcClass() ? object->getNpcClass()->getName().text() : "none";
    }

    TestEngine engine;
    std::unique_ptr<Level> ownLevel;
    Level* level = nullptr;
    std::filesystem::path directory;
    std::filesystem::path previous;
};

} // namespace

TEST_F(LevelObjects, ClassExpressionNamesTheClassAndGivesArgumentsLastFirst)
{
    // The marker line names the class by a script expression; the rest of the code is never
    // compiled, so its text need not be valid script.
    add("//object \"Door\", 1, 2\nthis is no code");
    level->createObjects();
    ScriptableLevelObject* door = only();
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(className(), "Door");
    // Arguments 1 and 2 reach onCreated reversed, so the Door class logs a=2 and b=1.
    EXPECT_EQ(engine.global("log"), "[Door,2,1]");
    // 64 + 16 = 80 and 32 + 8 = 40.
    EXPECT_DOUBLE_EQ(door->getX(), 80);
    EXPECT_DOUBLE_EQ(door->getY(), 40);
    EXPECT_EQ(door->getWidth(), 32); // the class's shape
    EXPECT_EQ(door->getHeight(), 48);
    EXPECT_EQ(imageOf(*door), "door.png");
    // After creation the object holds no creation arguments.
    EXPECT_EQ(door->getCreationArgCount(), 0u);
    // createObjects empties the pending list once it has handled it.
    EXPECT_TRUE(level->getPendingObjects().empty());
}

TEST_F(LevelObjects, RecordsPickTheirClass)
{
    const struct {
        const char* what;
        std::string code;
        std::string readerClass;
        std::string expected; // "code" for the class made from the record's own code
    } cases[] = {
        {"the expression is the rest of the line as written", "//objectDoorName", "", "Door"},
        {"a value that is no string is converted", "//object 5", "", "5"},
        {"code without a marker is a class of its own", "function onCreated() { log.push(1); }", "", "code"},
        {"the reader's door class", "function onCreated() {}", "Door", "Door"},
        {"a named class wins over the reader's door", "//object \"Plain\"", "Door", "Plain"},
        {"a failing expression leaves the record as it was", "//object (", "", "code"},
        {"an expression that raises an error", "//object undefinedFunction()", "", "code"},
        {"an expression without values", "//object", "", "code"},
        {"an expression that suspends", "//object (function(){ yield(\"x\"); return \"Door\"; })()", "",
            "code"},
        {"a marker is case-sensitive", "//Object \"Door\"", "", "code"},
    };
    // Needed by the first case, whose expression DoorName evaluates to "Door".
    engine.define("global DoorName = \"Door\";");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        add(c.code, "", c.readerClass);
        level->createObjects();
        // The name a class made from the record's own code gets: the prefix and the hash of the
        // code text.
        const std::string own = "__Npc" + std::to_string(HashedString(c.code).hash());
        const std::string name = className();
        if (c.expected == "5") // class files are read for script identifiers only
            EXPECT_EQ(name, "none");
        else
            EXPECT_EQ(name, c.expected == "code" ? own : c.expected);
        // Clears the level, so only() sees just this case's object.
        TearDownObjects();
    }
}

TEST_F(LevelObjects, LocalObjectsBecomeRecordsOfTheLevel)
{
    // Three local markers: one names an existing class, one names a missing class, and one gives
    // no value.
    add("//localObject \"Door\"");
    add("//localObject \"Missing\"", "own.png");
    add("//localObject");
    level->createObjects();
    // The missing class still gives a record, without a class and with the record's own image and
    // size; the empty marker gives no record.
    ASSERT_EQ(level->getLocalObjects().size(), 2u);
    const LocalObjectRecord& door = level->getLocalObjects()[0];
    EXPECT_EQ(door.image, "door.png");
    ASSERT_NE(door.npcClass, nullptr);
    EXPECT_EQ(door.npcClass->getName().text(), "Door");
    EXPECT_DOUBLE_EQ(door.x, 80);
    EXPECT_DOUBLE_EQ(door.y, 40);
    EXPECT_EQ(door.width, 32);
    EXPECT_EQ(door.height, 48);
    const LocalObjectRecord& missing = level->getLocalObjects()[1];
    EXPECT_EQ(missing.npcClass, nullptr);
    EXPECT_EQ(missing.image, "own.png");
    EXPECT_EQ(missing.width, 5);
    // A marker line that yields nothing does not make the record local: its own code is made.
    EXPECT_NE(only(), nullptr);
    // No onCreated ran, because local records are not script objects and the own-code object's
    // code is only a comment.
    EXPECT_EQ(engine.global("log"), "[]");
}

TEST_F(LevelObjects, MissingClassMakesNothing)
{
    // The missing classes print notices; capturing keeps them out of the test output.
    testing::internal::CaptureStdout();
    add("//object \"Missing\"");
    // A path-like name is no class name, so no file outside world/npcs is read and nothing is
    // made.
    add("//object \"../world/npcs/Door\"");
    level->createObjects();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(level->getEntities().empty());
    EXPECT_TRUE(level->getLocalObjects().empty());
}

TEST_F(LevelObjects, OwnCodeObjectsTakeSettingsFromCodeAndImage)
{
    // The rows expect the following. dontblock, or an empty image, makes the object not solid.
    // drawoverplayer and drawaslight raise the depth offset from 0.1 to 0.9. Light drawing comes
    // from drawaslight or from an image named "light…", and "lig" does not count. A reader class
    // ("Plain") ignores the settings in the record's code.
    const struct {
        std::string code;
        std::string image;
        std::string className;
        bool solid;
        double depth;
        bool light;
    } cases[] = {
        {"// dontblock", "a.png", "", false, 0.1, false},
        {"global x1 = 1;", "", "", false, 0.1, false},
        {"global x1 = 1;", "a.png", "", true, 0.1, false},
        {"// drawoverplayer", "a.png", "", true, 0.9, false},
        {"// drawaslight", "light2.png", "", true, 0.9, true},
        {"global x2 = 1;", "lig", "", true, 0.1, false},
        {"global x3 = 1;", "light", "", true, 0.1, true},
        {"// dontblock drawoverplayer", "light2.png", "Plain", true, 0.1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + " " + c.image + " " + c.className);
        add(c.code, c.image, c.className);
        level->createObjects();
        ScriptableLevelObject* object = only();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->isSolid(), c.solid);
        EXPECT_DOUBLE_EQ(object->getDepthOffset(), c.depth);
        EXPECT_EQ(object->isDrawnAsLight(), c.light);
        EXPECT_EQ(imageOf(*object), c.image);
        TearDownObjects();
    }
}

TEST_F(LevelObjects, LevelInitFiresOnceAfterTheObjectsExist)
{
    // The handler is registered for game event 0; the log shows it runs once per createObjects
    // call, after that call's objects exist.
    engine.define("registerGameEvent(0, function(level) { log.push(\"init\"); });");
    level->createObjects();
    // Even with no records, the event still fires once.
    EXPECT_EQ(engine.global("log"), "[init]");
    add("//object \"Plain\"");
    level->createObjects();
    // The second createObjects fires it again, after Plain's onCreated.
    EXPECT_EQ(engine.global("log"), "[init,Plain,init]");
}

// The further arguments reach every other object of the watched levels whose class has the
// function, last first.
TEST_F(LevelObjects, LevelObjectEventReachesTheOtherObjectsArgumentsLastFirst)
{
    add("function ring(a, b) { log.push(\"first\", a, b); }");
    add("function ring(a, b) { log.push(\"second\", a, b); }\n");
    // Has no ring, so the event must not reach it.
    add("function other() {}");
    level->createObjects();
    // hasObjectEvent takes the event name as a script value, so the name is put in a global and
    // read back.
    engine.define("global ringName = \"ring\";");
    std::vector<ScriptableLevelObject*> ringing;
    for (AbstractLevelEntity* entity : level->getEntities())
        if (engine.hasObjectEvent(*entity, engine.object("ringName")))
            ringing.push_back(static_cast<ScriptableLevelObject*>(entity));
    ASSERT_EQ(ringing.size(), 2u);
    // One ringing object becomes the sender global that the event call below passes.
    sgs_SetGlobalByName(engine.getScriptEngine(), "sender", ringing[0]->getScriptObject());
    engine.define("fireLevelObjectEvent(\"ring\", sender, 1, 2);");
    const std::string log = engine.global("log");
    // Entity order is not fixed, so either object may have been the sender; the other one logs 2,
    // 1 for the arguments 1, 2.
    EXPECT_TRUE(log == "[first,2,1]" || log == "[second,2,1]") << log; // the sender is left out
    // A null sender and a non-string event name both reach no object.
    engine.define(
        "global log = []; fireLevelObjectEvent(\"ring\", null, 1); fireLevelObjectEvent(5, sender);");
    EXPECT_EQ(engine.global("log"), "[]");
}

// The sample level holds a named object, a local object and one made from its own code.
TEST(LevelObjectSamples, SquareMakesItsObjects)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // The sample level and its classes are found relative to the sample folder.
    std::filesystem::current_path(BRIVELL_SOURCE_DIR "/sample");
    {
        // The engine lives in an inner scope, so it is destroyed before the working directory is
        // restored.
        TestEngine engine;
        engine.init();
        engine.getResourceManager().addSearchDirectory("world");
        testing::internal::CaptureStdout();
        // Loading the level creates its objects, whose onCreated handlers print lines and record
        // server keys.
        Level* square = engine.getLevel(HashedString("square.nw"), "world/square.nw", true);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("greeter: created\n"), std::string::npos) << out;
        EXPECT_NE(out.find("inline: created\n"), std::string::npos) << out;
        ASSERT_EQ(square->getState(), LEVEL_STATE_READY);
        // Two script objects remain, the named one and the own-code one; the local object is not
        // an entity.
        EXPECT_EQ(square->getEntities().size(), 2u);
        ASSERT_EQ(square->getLocalObjects().size(), 1u);
        EXPECT_EQ(square->getLocalObjects()[0].npcClass->getName().text(), "Door");
        EXPECT_EQ(engine.serverKeys, (std::vector<std::string> {"greeterCreated", "inlineCreated"}));
        // Entities are removed and deleted before the engine is destroyed at the end of the scope.
        const std::vector<AbstractLevelEntity*> made(
            square->getEntities().begin(), square->getEntities().end());
        for (AbstractLevelEntity* entity : made)
            engine.removeEntity(entity);
        engine.deleteRemovedEntities();
    }
    std::filesystem::current_path(previous);
}
