#include <gtest/gtest.h>

#include <utility>

#include "script/HeldScriptValue.h"
#include "tests/script/ScriptTestContext.h"

using namespace Brivell;

namespace {

// Script objects whose destruction is counted, so a test sees exactly when the last reference goes.
int destroyed = 0;

int countDestruction(sgs_Context*, sgs_VarObj*)
{
    ++destroyed;
    return SGS_SUCCESS;
}

sgs_ObjInterface countedType = {
    "Counted",
    countDestruction,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class HeldScriptValueTest : public ::testing::Test {
protected:
    void SetUp() override { destroyed = 0; }

    // A new object whose only reference is the holder's.
    HeldScriptValue makeHeld()
    {
        sgs_Variable object;
        sgs_CreateObject(script.C, &object, nullptr, &countedType);
        HeldScriptValue held(script.C, object);
        sgs_Release(script.C, &object);
        return held;
    }

    ScriptTestContext script;
};

TEST_F(HeldScriptValueTest, TheLastHolderReleasesTheValue)
{
    {
        HeldScriptValue held = makeHeld();
        EXPECT_EQ(held.get().type, SGS_VT_OBJECT);
        HeldScriptValue moved = std::move(held);
        EXPECT_EQ(held.get().type, SGS_VT_NULL);
        EXPECT_EQ(destroyed, 0);
        moved = makeHeld(); // the first object goes with the assignment
        EXPECT_EQ(destroyed, 1);
        moved.reset();
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(moved.get().type, SGS_VT_NULL);
        moved = makeHeld();
    }
    EXPECT_EQ(destroyed, 3);
}

TEST_F(HeldScriptValueTest, ReleasePassesTheReferenceToTheCaller)
{
    sgs_Variable value;
    {
        HeldScriptValue held = makeHeld();
        value = held.release();
        EXPECT_EQ(held.get().type, SGS_VT_NULL);
    }
    EXPECT_EQ(destroyed, 0);
    sgs_Release(script.C, &value);
    EXPECT_EQ(destroyed, 1);
}

// A holder made on a forked context outlives that context: it keeps the engine's main context.
TEST_F(HeldScriptValueTest, OutlivesTheContextItWasMadeOn)
{
    HeldScriptValue held;
    {
        sgs_Context* thread = sgs_ForkState(script.C, 0);
        sgs_Variable object;
        sgs_CreateObject(thread, &object, nullptr, &countedType);
        held = HeldScriptValue(thread, object);
        sgs_Release(thread, &object);
        sgs_ReleaseState(thread);
    }
    EXPECT_EQ(destroyed, 0);
    held.reset();
    EXPECT_EQ(destroyed, 1);
}

} // namespace
