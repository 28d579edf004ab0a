#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/NpcClass.h"
#include "level/Level.h"
#include "level/Tilemap.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/objects/ScriptMembersFixture.h"
#include "tests/objects/TestNetWorld.h"

using namespace Brivell;
namespace fs = std::filesystem;

namespace {

// A server engine in a working directory whose classes are "Box" (16 x 24, image "box.png", its
// onCreated logging its arguments) and "Bare" (no shape). Scripts see the level "field" of 16 x 16
// tiles at (0, 0) as `level`, a level at (1024, 0) as `east`, a level object whose level is gone as
// `gone`, the methods as plain functions (`getTile` and the like, `this` first) and the list `log`.
class LevelMethods : public ScriptMembersFixture<> {
protected:
    LevelMethods()
        : world("level-methods",
            {{"Box",
                 "NPC001\nIMAGE box.png\nSHAPE 16 24\nSERVERCODE\n"
                 "function onCreated(a, b, c) { log.push(a, b, c); }\nSERVERCODEEND\n"},
                {"Bare", "NPC001\nSERVERCODE\nSERVERCODEEND\n"}})
        , level(*engine.createLevel(HashedString("field")))
        , east(*engine.createLevel(HashedString("east")))
    {
        level.setSize(256, 256);
        level.getOrCreateLayer(0);
        level.setState(LEVEL_STATE_READY);
        east.placeInOverworld(nullptr, 1024, 0);
        east.setState(LEVEL_STATE_READY);
        sgs_Context* C = engine.getScriptEngine();
        setGlobal("level", level.getScriptObject());
        setGlobal("east", east.getScriptObject());
        sgs_Variable gone;
        sgs_CreateObject(C, &gone, nullptr, engine.getLevelScriptType());
        setGlobal("gone", gone);
        sgs_Release(C, &gone);
        run("global log = []; global getTile = level.getTile, checkTiles = level.checkTiles, "
            "modifyTiles = level.modifyTiles, createObject = level.createObject, addLocalObject = "
            "level.addLocalObject;");
    }
    // The objects the level type made, whichever way.
    void TearDown() override
    {
        for (Level* each : {&level, &east})
            for (AbstractLevelEntity* entity :
                std::vector(each->getEntities().begin(), each->getEntities().end()))
                engine.removeEntity(entity);
        removeAdded();
    }

    void expectAll(const std::vector<PrintCase>& cases) { expectPrinted(cases); }

    static std::vector<ScriptableLevelObject*> objectsIn(const Level& where)
    {
        std::vector<ScriptableLevelObject*> found;
        for (AbstractLevelEntity* entity : where.getEntities())
            if (auto* object = dynamic_cast<ScriptableLevelObject*>(entity))
                found.push_back(object);
        return found;
    }

    Tilemap& layer() { return *level.getLayer(0); }

    ClassFolder world;
    Level& level;
    Level& east;
    std::string output;
};

TEST_F(LevelMethods, GetTileReadsTheCellOrZeroOutside)
{
    layer().setTile(2, 3, 0x123);
    expectAll({
        {"println(level.getTile(0, 0, 0), \" \", level.getTile(2, 3, 0));", "1048575 291\n"},
        {"println(level.getTile(16, 0, 0), level.getTile(0, -1, 0), level.getTile(9223372036854775807, 0, "
         "0));",
            "000\n"},
        // No such layer, a missing argument, a wrong `this`, a level that is gone.
        {"println(level.getTile(0, 0, 3), level.getTile(0, 0, -1), level.getTile(0, 0));", "nullnullnull\n"},
        {"println(getTile(level, 2, 3, 0), getTile(5, 2, 3, 0), getTile(server, 2, 3, 0), getTile(gone, 2, "
         "3, 0));",
            "291nullnullnull\n"},
    });
}

TEST_F(LevelMethods, CheckTilesComparesTheIntegersOfThePattern)
{
    layer().setTile(2, 3, 5);
    layer().setTile(3, 4, 7);
    layer().setTile(6, 6, makeTileValue(1, 2, 3));
    expectAll({
        {"println(level.checkTiles(2, 3, [[5, null], [null, 7]]));", "true\n"},
        {"println(level.checkTiles(2, 3, [[5, 1], [null, 7]]));", "false\n"},
        {"println(level.checkTiles(2, 3, [[5, 5.5, \"x\", [1]], [null, 7], 9]));", "true\n"},
        {"println(level.checkTiles(6, 6, [[0x300000]]), level.checkTiles(6, 6, [[0x300000]], 0, 0xFF00000));",
            "falsetrue\n"},
        // The low 32 bits count, of the pattern and of the mask.
        {"println(level.checkTiles(2, 3, [[0x100000005]]), level.checkTiles(2, 3, [[4]], 0, 0x1FFFFFFFE));",
            "truetrue\n"},
        {"println(level.checkTiles(0, 0, []), level.checkTiles(0, 0, 5), level.checkTiles(0, 0, [5]));",
            "truetruetrue\n"},
        // Cells outside the layer read as 0, however far the pattern reaches.
        {"println(level.checkTiles(15, 0, [[1048575, 0]]), level.checkTiles(-1, -1, [[0]]));", "truetrue\n"},
        {"println(level.checkTiles(9223372036854775807, 0, [[0, 0]]), level.checkTiles(15, 0, [[1048575, "
         "1]]));",
            "truefalse\n"},
        {"println(level.checkTiles(2, 3, [[5]], 3), level.checkTiles(2, 3), checkTiles(5, 2, 3, [[5]]));",
            "falsefalsefalse\n"},
        {"println(checkTiles(level, 2, 3, [[5]]), checkTiles(server, 2, 3, [[5]]), checkTiles(gone, 2, 3, "
         "[[5]]));",
            "truefalsenull\n"},
    });
}

TEST_F(LevelMethods, ModifyTilesWritesTheIntegersInsideTheLayer)
{
    expectAll({
        {"println(level.modifyTiles(2, 3, [[1, null, 2], \"row\", [3.5, 0x100000004]]));", "null\n"},
        {"println(getTile(level, 2, 3, 0), \" \", getTile(level, 3, 3, 0), \" \", getTile(level, 4, 3, 0), "
         "\" \", "
         "getTile(level, 2, 5, 0), \" \", getTile(level, 3, 5, 0));",
            "1 1048575 2 1048575 4\n"},
        {"level.modifyTiles(15, 15, [[8, 9], [10, 11]]); level.modifyTiles(-1, 9223372036854775807, [[12, "
         "13]]); "
         "println(getTile(level, 15, 15, 0));",
            "8\n"},
        // No such layer, a wrong `this`: nothing changes.
        {"level.modifyTiles(0, 0, [[6]], 3); modifyTiles(server, 0, 0, [[6]]); level.modifyTiles(0, 0); "
         "println(getTile(level, 0, 0, 0));",
            "1048575\n"},
    });
    EXPECT_EQ(level.getLayer(3), nullptr);
    size_t changed = 0;
    for (uint32_t tile : layer().getTiles())
        changed += tile != TILE_EMPTY;
    EXPECT_EQ(changed, 4u); // (2, 3), (4, 3), (3, 5) and (15, 15)
}

TEST_F(LevelMethods, CreateObjectAddsAtOnceWithTheExtraArgumentsReversed)
{
    EXPECT_EQ(run("var n = level.createObject(10, 20, \"Box\", 1, 2, 3); println(typeof(n), n.x, n.y, log);"),
        "Npc1020[3,2,1]\n");
    EXPECT_TRUE(engine.getPendingAddList().empty());
    std::vector<ScriptableLevelObject*> made = objectsIn(level);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->hasFlags(ENTITY_STATUS_ADDED));
    EXPECT_EQ(made[0]->getWidth(), 16);
    EXPECT_EQ(made[0]->getHeight(), 24);
    EXPECT_EQ(made[0]->getCreationArgCount(), 0u); // handed to onCreated

    // World pixels, whatever the level's position; a class without a shape gives its size as it is.
    EXPECT_EQ(run("var e = east.createObject(10, 20, \"Bare\"); println(e.x, e.y);"), "1020\n");
    made = objectsIn(east);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->getLevel(), &east);
    EXPECT_EQ(made[0]->getWidth(), -1);

    // No class (also a name that is no class name), missing arguments, a wrong `this`: nothing made.
    EXPECT_EQ(
        run("println(level.createObject(10, 20, \"Missing\"), level.createObject(10, 20, "
            "\"../world/npcs/Box\"), level.createObject(10, 20), createObject(server, 10, 20, \"Box\"), "
            "createObject(gone, 10, 20, \"Box\"));"),
        "nullnullnullnullnull\n");
    EXPECT_EQ(objectsIn(level).size(), 1u);
}

TEST_F(LevelMethods, AddLocalObjectKeepsARecordForLaterClients)
{
    EXPECT_EQ(run("println(level.addLocalObject(40, 50, \"Box\"), east.addLocalObject(1, 2, \"Box\"));"),
        "nullnull\n");
    run("level.addLocalObject(1, 2, \"Missing\"); level.addLocalObject(1, 2); addLocalObject(server, 1, 2, "
        "\"Box\"); addLocalObject(gone, 1, 2, \"Box\");");
    ASSERT_EQ(level.getLocalObjects().size(), 1u);
    const LocalObjectRecord& record = level.getLocalObjects()[0];
    EXPECT_EQ(record.image, "box.png");
    ASSERT_NE(record.npcClass, nullptr);
    EXPECT_EQ(record.npcClass->getName().text(), "Box");
    EXPECT_EQ(record.x, 40.0);
    EXPECT_EQ(record.y, 50.0);
    EXPECT_EQ(record.width, 16u);
    EXPECT_EQ(record.height, 24u);
    EXPECT_TRUE(record.extraArguments.empty());
    ASSERT_EQ(east.getLocalObjects().size(), 1u);
    EXPECT_EQ(east.getLocalObjects()[0].x, 1.0); // world pixels
    EXPECT_TRUE(objectsIn(level).empty());
}

// Writes of every key land in the dict; member reads never look there.
TEST_F(LevelMethods, MethodNamesAreReadOnly)
{
    expectAll({
        {"level.getTile = 5; level.createObject = null; println(typeof(level.getTile), "
         "typeof(level.createObject), "
         "level._U.getTile);",
            "cfunccfunc5\n"},
        {"println(gone.getTile, gone.checkTiles);", "nullnull\n"},
    });
}

} // namespace
