/*
 * Tests pushClientData, which reads script data serialized with mode argument 2 and pushes exactly
 * one value, returning whether it read one. The first test serializes 42, then feeds the bytes
 * back whole, cut by one byte and replaced by garbage. Failed reads must push null without raising
 * a script message, while a later message still reaches the handler. The second test checks the
 * 4,096-entry limit per container.
 */
#include <gtest/gtest.h>
#include <string>

#include "script/ClientData.h"
#include "tests/script/ScriptTestContext.h"

namespace Brivell {
namespace {

// Counts every script message into the int passed as user data.
void countMessage(void* count, sgs_Context*, int, const char*) { ++*static_cast<int*>(count); }

TEST(ClientData, ReadsValuesAndTurnsBadDataIntoNullSilently)
{
    ScriptTestContext script;
    sgs_Context* C = script.C;
    int messages = 0;
    sgs_SetMsgFunc(C, countMessage, &messages);

    sgs_PushInt(C, 42);
    sgs_SerializeExt(C, sgs_StackItem(C, -1), 2);
    const std::string good(sgs_GetStringPtr(C, -1), size_t(sgs_GetStringSize(C, -1)));
    // Pops both the integer and the serialized string pushed above it.
    sgs_Pop(C, 2);

    const struct {
        std::string bytes;
        bool read;
    } cases[] = {{good, true}, {good.substr(0, good.size() - 1), false}, {"\xff\x00garbage", false}};
    for (const auto& c : cases) {
        const sgs_StkIdx before = sgs_StackSize(C);
        EXPECT_EQ(pushClientData(C, c.bytes, 2), c.read);
        // Success or failure, the stack grows by exactly one value.
        ASSERT_EQ(sgs_StackSize(C), before + 1);
        if (c.read)
            EXPECT_EQ(sgs_GetInt(C, -1), 42);
        else
            EXPECT_EQ(sgs_ItemType(C, -1), SGS_VT_NULL);
        sgs_Pop(C, 1);
    }
    // Reading bad data raised no script message.
    EXPECT_EQ(messages, 0);
    // The level that bad data stepped over is back.
    sgs_Msg(C, SGS_WARNING, "after");
    EXPECT_EQ(messages, 1);
}

// A client's array, dict or map holds at most 4,096 entries; more is refused like bad data.
TEST(ClientData, ContainersOfMoreThan4096EntriesAreRefused)
{
    ScriptTestContext script;
    sgs_Context* C = script.C;
    const struct {
        const char* code;
        bool read;
    } cases[] = {
        {"d = {}; for (i = 0; i < 4096; ++i) d[\"\\x00\" $ i] = i; return d;", true},
        {"d = {}; for (i = 0; i < 4097; ++i) d[\"\\x00\" $ i] = i; return d;", false},
        {"m = map(); for (i = 0; i < 4097; ++i) m[i] = i; return m;", false},
        {"return array_sized(4097);", false},
        {"return [array_sized(4096), array_sized(4096)];", true},
    };
    for (const auto& c : cases) {
        // Each snippet returns one value, which stays on top of the stack.
        ASSERT_EQ(sgs_EvalString(C, c.code), 1) << c.code;
        sgs_SerializeExt(C, sgs_StackItem(C, -1), 2);
        const std::string bytes(sgs_GetStringPtr(C, -1), size_t(sgs_GetStringSize(C, -1)));
        // Empties the stack, so the value read below is at -1.
        sgs_SetStackSize(C, 0);
        // A dict of 4,096 keys passes and 4,097 entries fail in a dict, map or array; two inner
        // arrays of 4,096 pass, since the limit holds per container, not per message.
        EXPECT_EQ(pushClientData(C, bytes, 2), c.read) << c.code;
        EXPECT_EQ(sgs_ItemType(C, -1), c.read ? SGS_VT_OBJECT : SGS_VT_NULL) << c.code;
        sgs_SetStackSize(C, 0);
    }
}

} // namespace
} // namespace Brivell
