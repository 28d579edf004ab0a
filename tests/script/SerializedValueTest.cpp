#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "script/SerializedValue.h"
#include "script/UserTable.h"
#include "tests/script/ScriptTestContext.h"

using namespace Brivell;

namespace {

// An object whose serialize callback runs host code in the middle of a serialization, as a script
// called from there (a handler that writes a client table) would, and then fails it.
std::function<void(sgs_Context*)> duringSerialization;

int failingSerialize(sgs_Context* C, sgs_VarObj*)
{
    duringSerialization(C);
    return SGS_EINVAL;
}

sgs_ObjInterface nestingInterface = {"nesting", nullptr, nullptr, nullptr, nullptr, nullptr, failingSerialize,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Serializes an object of that type with the code given running inside.
void serializeAround(sgs_Context* C, std::function<void(sgs_Context*)> code)
{
    duringSerialization = std::move(code);
    sgs_Variable object;
    sgs_CreateObject(C, &object, nullptr, &nestingInterface);
    const sgs_StkIdx before = sgs_StackSize(C);
    sgs_SerializeExt(C, object, 0);
    sgs_SetStackSize(C, before);
    sgs_Release(C, &object);
}

sgs_Variable makeDict(ScriptTestContext& script, const char* code)
{
    sgs_ExecString(script.C, code);
    sgs_Variable dict;
    sgs_GetGlobalByName(script.C, "d", &dict);
    return dict;
}

} // namespace

TEST(SerializedValue, OutsideASerializationGivesTheBytesAndLeavesTheStack)
{
    ScriptTestContext script;
    sgs_Variable dict = makeDict(script, "global d = {a = 1, b = \"two\"};");
    sgs_PushInt(script.C, 7);
    const std::optional<std::string> bytes = serializeScriptValue(script.C, dict);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(sgs_StackSize(script.C), 1);
    EXPECT_EQ(sgs_GetInt(script.C, -1), 7);

    sgs_SetStackSize(script.C, 0);
    sgs_SerializeExt(script.C, dict, 2);
    ASSERT_EQ(sgs_ItemType(script.C, -1), SGS_VT_STRING);
    EXPECT_EQ(*bytes, std::string(sgs_GetStringPtr(script.C, -1), size_t(sgs_GetStringSize(script.C, -1))));
    sgs_SetStackSize(script.C, 0);
    sgs_Release(script.C, &dict);
}

// Inside another serialization the value goes into that one and nothing is pushed: the host gets
// no bytes and the item below, which it did not push, stays where it was.
TEST(SerializedValue, InsideASerializationGivesNoBytesAndPopsNothing)
{
    ScriptTestContext script;
    sgs_Variable dict = makeDict(script, "global d = {a = 1};");
    bool ran = false;
    serializeAround(script.C, [&](sgs_Context* C) {
        ran = true;
        sgs_PushInt(C, 42);
        const sgs_StkIdx before = sgs_StackSize(C);
        EXPECT_FALSE(serializeScriptValue(C, dict));
        EXPECT_EQ(sgs_StackSize(C), before);
        EXPECT_EQ(sgs_GetInt(C, -1), 42);

        UserTable table(C, nullptr);
        std::string text = "left over";
        table.serialize(text, C);
        EXPECT_EQ(text, "");
        EXPECT_EQ(sgs_StackSize(C), before);
        EXPECT_EQ(sgs_GetInt(C, -1), 42);
        sgs_Pop(C, 1);
    });
    EXPECT_TRUE(ran);
    sgs_Release(script.C, &dict);
}
