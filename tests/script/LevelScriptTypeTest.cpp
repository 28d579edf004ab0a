#include <gtest/gtest.h>

#include <string>

#include "level/Level.h"
#include "script/LevelScriptType.h"
#include "tests/level/TestLevelHost.h"
#include "tests/script/ScriptTestContext.h"

using namespace Brivell;

namespace {

// The type outlives the host, whose levels and script engine hold objects of it.
struct LevelTypeHolder {
    MemberScriptType type {levelScriptTypeTraits};
};

class LevelHostWithType : private LevelTypeHolder, public TestLevelHost {
public:
    LevelHostWithType() { registerLevelScriptType(type); }
    sgs_ObjInterface* getLevelScriptType() override { return &type.record(); }
};

// A level "field" of 1000 x 24 pixels at (0, 0) and one at (1024, 512), as scripts' `level` and
// `east`, and a level object whose level is gone as `gone`.
class LevelScriptType : public ::testing::Test {
protected:
    LevelScriptType()
    {
        Level& field = host.addLevel("field");
        field.setSize(1000, 24);
        sgs_Context* C = host.context;
        sgs_SetGlobalByName(C, "level", field.getScriptObject());
        sgs_SetGlobalByName(C, "east", host.addLevel("east", 1024, 512).getScriptObject());
        sgs_Variable gone;
        sgs_CreateObject(C, &gone, nullptr, host.getLevelScriptType());
        sgs_SetGlobalByName(C, "gone", gone);
        sgs_Release(C, &gone);
        sgs_SetOutputFunc(C, collectScriptOutput, &output);
    }

    std::string run(const char* code)
    {
        output.clear();
        (void)sgs_ExecString(host.context, code);
        return output;
    }

    LevelHostWithType host;
    std::string output;
};

TEST_F(LevelScriptType, PropertiesDictAndWrites)
{
    const struct {
        const char* code;
        const char* printed;
    } cases[] = {
        {"println(level.x, \" \", level.y, \" \", level.width, \" \", level.height);", "0 0 1000 24\n"},
        // 62.5 and 1.5 tiles, truncated.
        {"println(level.hcount, \" \", level.vcount);", "62 1\n"},
        {"println(typeof(level.x), typeof(level.width), typeof(level.hcount), typeof(level._U));",
            "realintintdict\n"},
        {"println(east.x, \" \", east.y, \" \", east.hcount, \" \", east.vcount);", "1024 512 16 16\n"},
        {"println(level.foo); level.foo = 5; println(level.foo, level._U.foo);", "null\n55\n"},
        // Properties stay read-only: the write lands in the dict, which their reads never reach.
        {"level.x = 5; level.hcount = 1; level._U = 3; println(level.x, level.hcount, level._U.x, "
         "level._U.hcount, level._U._U);",
            "062513\n"},
        {"level._U.bar = \"b\"; println(level.bar, level._U === level._U);", "btrue\n"},
        // Keys that are no strings go to the dict as well.
        {"level[7] = \"seven\"; println(level[7], level._U[7]);", "sevenseven\n"},
        {"println(typeof(level._U[\"$_fileData\"]));", "dict\n"},
        {"println(level.foo, east.foo);", "5null\n"},
        {"gone.foo = 1; println(gone.foo, gone.x, gone._U);", "nullnullnull\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.code), c.printed) << c.code;
}

} // namespace
