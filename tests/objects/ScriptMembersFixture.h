// The common part of the script-member tests: a server engine with the globals nan and inf (which
// scripts cannot write as literals), printed output collected, entities that live as long as the
// test, code run, and the properties a write marked; and a working directory with class files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/level/TestLevelHost.h"
#include "tests/objects/TestNetWorld.h"

namespace Brivell {

// A script line, what it prints, and the properties it marks on a fresh object.
struct MemberCase {
    const char* code;
    const char* printed;
    std::vector<uint32_t> marked;
};

// A script line and what it prints.
struct PrintCase {
    const char* code;
    const char* printed;
};

// A script call and the timer it leaves, with its milliseconds.
struct TimerCase {
    const char* call;
    const char* timer;
    double ms;
};

// A player that stands still: its update does nothing.
class StillPlayer : public Player {
public:
    using Player::Player;
    bool update(double) override { return false; }
};

// A test engine on the server side.
class ServerTestEngine : public TestNetEngine {
public:
    ServerTestEngine() { init(); }
};

template <class EngineType = ServerTestEngine> class ScriptMembersFixture : public ::testing::Test {
protected:
    ScriptMembersFixture()
    {
        setGlobal("nan", sgs_MakeReal(std::numeric_limits<double>::quiet_NaN()));
        setGlobal("inf", sgs_MakeReal(std::numeric_limits<double>::infinity()));
        sgs_SetOutputFunc(engine.getScriptEngine(), collectOutput, &output);
    }
    // Before the fixture's own members go, so that no entity outlives its level.
    void TearDown() override { removeAdded(); }

    void removeAdded()
    {
        for (AbstractLevelEntity* entity : added)
            if (!entity->hasFlags(ENTITY_STATUS_REMOVED))
                engine.removeEntity(entity);
        engine.deleteRemovedEntities();
        added.clear();
    }

    void setGlobal(const char* name, sgs_Variable value)
    {
        sgs_SetGlobalByName(engine.getScriptEngine(), name, value);
    }

    static void collectOutput(void* out, sgs_Context*, const void* data, size_t size)
    {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    }

    // An entity added to the engine at once and removed with the test.
    template <class Entity> Entity& adopt(Entity* entity)
    {
        EXPECT_TRUE(engine.addEntity(entity, false));
        added.push_back(entity);
        return *entity;
    }

    // A 16 x 16 NPC of the class made from code, in the level.
    ScriptableLevelObject& addNpc(Level& level, double x, double y, const char* code = "")
    {
        NpcClass& npcClass = engine.getNpcClassForCode(HashedString(code));
        return adopt(new ScriptableLevelObject(&level, x, y, 16, 16, &npcClass));
    }

    std::string run(const std::string& code)
    {
        output.clear();
        (void)sgs_ExecString(engine.getScriptEngine(), code.c_str());
        return output;
    }

    // The properties a write marked, with their force flags.
    static std::vector<std::pair<uint32_t, bool>> markedWithForce(const AdvancedLevelObject& entity)
    {
        return {entity.getChangedProperties().begin(), entity.getChangedProperties().end()};
    }

    // The properties a write marked, each expected with force.
    static std::vector<uint32_t> marked(const AdvancedLevelObject& entity)
    {
        std::vector<uint32_t> ids;
        for (const auto& [id, force] : markedWithForce(entity)) {
            EXPECT_TRUE(force);
            ids.push_back(id);
        }
        return ids;
    }

    // Runs each case on the object that fresh() gives (and the script sees as `o`), checking what
    // it prints and which properties it marks.
    template <class Fresh> void expectCases(std::span<const MemberCase> cases, Fresh fresh)
    {
        for (const MemberCase& c : cases) {
            SCOPED_TRACE(c.code);
            const AdvancedLevelObject& object = fresh();
            EXPECT_EQ(run(c.code), c.printed);
            EXPECT_EQ(marked(object), c.marked);
        }
    }

    void expectPrinted(std::span<const PrintCase> cases)
    {
        for (const PrintCase& c : cases)
            EXPECT_EQ(run(c.code), c.printed) << c.code;
    }

    void expectTimers(std::span<const TimerCase> cases, const AbstractLevelEntity& entity)
    {
        for (const TimerCase& c : cases) {
            SCOPED_TRACE(c.call);
            run(c.call);
            ASSERT_TRUE(entity.hasTimer(HashedString(c.timer)));
            EXPECT_EQ(entity.getTimer(HashedString(c.timer)), c.ms);
        }
    }

    TestLevelHost host; // outlives the engine's entities
    EngineType engine;
    RecordingRelay relay;
    std::vector<AbstractLevelEntity*> added;
    std::string output;
};

// For its lifetime, the working directory is a fresh folder whose world/npcs/ holds the class
// files given (class name and text).
class ClassFolder {
public:
    ClassFolder(const std::string& tag, const std::map<std::string, std::string>& classes)
        : previous(std::filesystem::current_path())
        , directory(std::filesystem::temp_directory_path()
              / (tag + "-" + std::to_string(getpid()) + "-"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::create_directories(directory / "world" / "npcs");
        for (const auto& [name, text] : classes)
            std::ofstream(directory / "world" / "npcs" / (name + ".npc")) << text;
        std::filesystem::current_path(directory);
    }
    ~ClassFolder()
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
    }
    ClassFolder(const ClassFolder&) = delete;
    ClassFolder& operator=(const ClassFolder&) = delete;

private:
    std::filesystem::path previous;
    std::filesystem::path directory;
};

} // namespace Brivell
