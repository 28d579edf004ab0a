/*
 * Tests UserTable, a table that host code and scripts both read and write, using a fixture that
 * creates a fresh engine for each test and destroys it afterwards. Writes are stamped with the
 * GAME_CYCLES global and reported to a callback object, which the table receives by unique_ptr.
 * Writes marked quiet are not reported. The tests cover script access through the table's object,
 * serialization round trips, entries kept alive across a collection, what a deleted table leaves
 * behind for scripts, and keys the table refuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/UserTable.h"

using namespace Brivell;

namespace {

// Copies each reported key as text into a vector the test keeps, so a test can compare both the
// order and the number of reports.
struct Recorder : UserTable::IUserTableCallBack {
    explicit Recorder(std::vector<std::string>* keys)
        : keys(keys)
    {
    }
    void onChanged(sgs_Context*, sgs_Variable key, sgs_Variable) override
    {
        keys->push_back(sgs_GetStringPtrP(&key));
    }
    std::vector<std::string>* keys;
};

class UserTableTest : public ::testing::Test {
protected:
    UserTableTest()
        : C(sgs_CreateEngine())
    {
    }
    ~UserTableTest() override { sgs_DestroyEngine(C); }

    // The table takes its change stamp from this global: setting 12.5 before a write makes
    // getLastChangeTime return 12.5.
    void setGameCycles(double cycles) { sgs_SetGlobalByName(C, "GAME_CYCLES", sgs_MakeReal(cycles)); }
    // Reads through the table's host-side get rather than a script, then converts the result to
    // text; a key that was never written gives "null".
    std::string read(UserTable& table, const char* key)
    {
        sgs_Variable keyValue, out;
        sgs_InitString(C, &keyValue, key);
        table.get(out, C, keyValue);
        sgs_Release(C, &keyValue);
        // The value is pushed before out is released, so the stack keeps it alive while
        // sgs_ToString converts it.
        sgs_PushVariable(C, out);
        sgs_Release(C, &out);
        std::string text = sgs_ToString(C, -1);
        sgs_Pop(C, 1);
        return text;
    }
    std::string global(const char* name)
    {
        sgs_PushGlobalByName(C, name);
        std::string text = sgs_ToString(C, -1);
        sgs_Pop(C, 1);
        return text;
    }

    sgs_Context* C;
};

} // namespace

TEST_F(UserTableTest, WritesAreStoredStampedAndReported)
{
    std::vector<std::string> keys;
    UserTable table(C, std::make_unique<Recorder>(&keys));
    EXPECT_EQ(read(table, "never"), "null");
    EXPECT_DOUBLE_EQ(table.getLastChangeTime(), 0.0);
    setGameCycles(12.5);
    table.set(C, "hp", sgs_MakeInt(3), false);
    // Writing the same value twice is reported twice, so a report does not depend on the value
    // changing.
    table.set(C, "hp", sgs_MakeInt(3), false);
    // The true flag stores the value without reporting it, which is why only the two "hp" writes
    // are in keys.
    table.set(C, "quiet", sgs_MakeInt(1), true);
    EXPECT_EQ(keys, (std::vector<std::string> {"hp", "hp"}));
    EXPECT_EQ(read(table, "hp"), "3");
    EXPECT_EQ(read(table, "quiet"), "1");
    EXPECT_DOUBLE_EQ(table.getLastChangeTime(), 12.5);
    // Setting null makes the key read back exactly like one that was never written.
    table.set(C, "hp", sgs_MakeNull(), false);
    EXPECT_EQ(read(table, "hp"), "null");
}

TEST_F(UserTableTest, TableWithoutCallbackStoresAndStamps)
{
    UserTable table(C, nullptr);
    setGameCycles(3.0);
    table.set(C, "saved", sgs_MakeReal(1.5), false);
    EXPECT_EQ(read(table, "saved"), "1.5");
    EXPECT_DOUBLE_EQ(table.getLastChangeTime(), 3.0);
}

TEST_F(UserTableTest, ScriptsReadAndWriteThroughTheObject)
{
    std::vector<std::string> keys;
    UserTable table(C, std::make_unique<Recorder>(&keys));
    sgs_SetGlobalByName(C, "t", table.getScriptObject());
    // Dot and bracket writes from the script both reach the callback; an absent key reads as null,
    // and typeof gives the name "UserTable".
    ASSERT_GE(
        sgs_ExecString(C, "t.a = 1; t[\"b\"] = \"x\"; global got = t.a, none = t.zzz, kind = typeof(t);"), 0);
    EXPECT_EQ(keys, (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(global("got"), "1");
    EXPECT_EQ(global("none"), "null");
    EXPECT_EQ(global("kind"), "UserTable");
    EXPECT_EQ(read(table, "b"), "x");
}

// A script that still holds the object of a deleted table must not reach freed memory.
TEST_F(UserTableTest, DeletedTableLeavesANullObjectBehind)
{
    std::vector<std::string> keys;
    auto table = std::make_unique<UserTable>(C, std::make_unique<Recorder>(&keys));
    sgs_SetGlobalByName(C, "t", table->getScriptObject());
    ASSERT_GE(sgs_ExecString(C, "t.kept = 1;"), 0);
    // The global t still refers to the table's object after the table is gone; later script reads
    // give null and writes are not reported.
    table.reset();
    ASSERT_GE(sgs_ExecString(C, "global after = t.kept; t.kept = 2;"), 0);
    EXPECT_EQ(global("after"), "null");
    EXPECT_EQ(keys.size(), 1u);
    // A collection after the deletion must not touch the freed table through the object left
    // behind.
    sgs_GCExecute(C);
}

TEST_F(UserTableTest, SerializedTableComesBackWithItsEntries)
{
    UserTable table(C, nullptr);
    table.set(C, "name", sgs_MakeInt(7), false);
    std::string bytes;
    table.serialize(bytes, C);
    ASSERT_FALSE(bytes.empty());
    sgs_Variable text;
    // Unserializing the bytes yields a copy whose name property is 7, so serialize writes the
    // entries themselves.
    sgs_InitStringBuf(C, &text, bytes.data(), sgs_SizeVal(bytes.size()));
    ASSERT_TRUE(sgs_UnserializeExt(C, text, 2));
    sgs_Release(C, &text);
    sgs_Variable copy = sgs_StackItem(C, -1);
    sgs_PushProperty(C, copy, "name");
    EXPECT_EQ(sgs_GetInt(C, -1), 7);
    sgs_Pop(C, 2);
}

TEST_F(UserTableTest, EntriesSurviveACollectionWhileOnlyTheOwnerHoldsTheTable)
{
    UserTable table(C, nullptr);
    ASSERT_GE(sgs_ExecString(C, "global entry = { deep = 5 };"), 0);
    sgs_Variable entry;
    sgs_GetGlobalByName(C, "entry", &entry);
    table.set(C, "entry", entry, false);
    sgs_Release(C, &entry);
    // With the script's own reference dropped, only the table keeps the dict reachable, so it must
    // survive the collection.
    ASSERT_GE(sgs_ExecString(C, "entry = null;"), 0);
    sgs_GCExecute(C);
    EXPECT_EQ(read(table, "entry"), "{deep=5}");
}

// A key the dict refuses stores nothing, so the write is neither stamped nor reported.
TEST_F(UserTableTest, RefusedKeysAreNeitherStampedNorReported)
{
    std::vector<std::string> keys;
    UserTable table(C, std::make_unique<Recorder>(&keys));
    sgs_SetGlobalByName(C, "t", table.getScriptObject());
    setGameCycles(4.0);
    ASSERT_GE(sgs_ExecString(C, "t[null] = 1; t[function(){}] = 2;"), 0);
    // Null and function keys are refused whether a script or the host writes them; the stamp stays
    // 0 although GAME_CYCLES is 4.
    table.set(C, sgs_MakeNull(), sgs_MakeInt(3), false);
    EXPECT_TRUE(keys.empty());
    EXPECT_DOUBLE_EQ(table.getLastChangeTime(), 0.0);
    // A valid key after the refusals is still reported, so refusing a key leaves the callback in
    // place.
    table.set(C, "kept", sgs_MakeInt(1), false);
    EXPECT_EQ(keys, (std::vector<std::string> {"kept"}));
}
