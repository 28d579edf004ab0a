/*
 * Tests how NPC classes are read, compiled and kept. readLines parses a class file's lines into
 * settings and into client or server code blocks. The engine's getNpcClass loads a named class
 * from world/npcs under the working directory, and getNpcClassForCode makes one class per inline
 * code text, named from its hash. Server code runs into a server table whose keys list the class's
 * functions and globals. Client code is only compiled, and it fills the client table only when
 * runClassCode is called. Names that are not script identifiers never reach a file path or class
 * code.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/NpcClass.h"
#include "engine/NpcClassRegistry.h"
#include "tests/engine/TestEngine.h"

using namespace Brivell;

namespace {

// One class file given as lines, and what reading it should give; the settings are compared even
// when the file is refused.
struct ReadCase {
    const char* what;
    std::vector<std::string> lines;
    // The expected result of readLines.
    bool accepted;
    std::string image;
    std::string weaponName;
    // 1 once an IMAGESHAPE line was read, else 0.
    uint8_t imagePartFlag;
    NpcImagePart imagePart;
    // -1 when no SHAPE line sets them.
    int32_t shapeWidth;
    int32_t shapeHeight;
    std::vector<std::string> sources; // "c:" or "s:" and the block's text
};

// The rows pin down these values. "SHAPE +24 abc" accepts a leading plus sign and gives 0 for a
// piece with no digits. In IMAGESHAPE, "-3" wraps to 4294967293, that is 2^32 - 3, and "4x" stops
// at x and gives 4. "WEAPONNAME " is 11 bytes, so everything after it is kept, blanks and tab
// included.
const std::vector<ReadCase> readCases = {
    {"a blank after the signature refuses the file", {"NPC001 ", "IMAGE a.png"}, false, "", "", 0, {}, -1, -1,
        {}},
    {"an empty file is refused", {}, false, "", "", 0, {}, -1, -1, {}},
    {"no SHAPE line leaves -1 by -1", {"NPC001", "IMAGE door.png"}, true, "door.png", "", 0, {}, -1, -1, {}},
    {"IMAGE takes its first piece, trimmed",
        {"NPC001",
            "IMAGE \x01"
            "a.png\x02 b.png c.png"},
        true, "a.png", "", 0, {}, -1, -1, {}},
    {"keywords are case-sensitive and need their pieces",
        {"NPC001", "image a.png", "IMAGE", "SHAPE 5", "IMAGESHAPE 1 2 3", "WEAPONNAME    "}, true, "", "", 0,
        {}, -1, -1, {}},
    {"WEAPONNAME keeps everything after its 11th byte", {"NPC001", "WEAPONNAME  Fire  Rod \t"}, true, "",
        " Fire  Rod \t", 0, {}, -1, -1, {}},
    {"IMAGESHAPE reads four integers, negatives wrap to u32", {"NPC001", "IMAGESHAPE 1 2 -3 4x 9"}, true, "",
        "", 1, {1, 2, 4294967293u, 4}, -1, -1, {}},
    {"integers saturate and stop at the first other byte", {"NPC001", "SHAPE 99999999999 -99999999999"}, true,
        "", "", 0, {}, INT32_MAX, INT32_MIN, {}},
    {"a later line overrides an earlier one",
        {"NPC001", "SHAPE 16 32", "SHAPE +24 abc", "IMAGE a", "IMAGE b"}, true, "b", "", 0, {}, 24, 0, {}},
    {"both code blocks, lines joined with LF",
        {"NPC001", "CLIENTCODE", "function onDraw(){}", "CLIENTCODEEND", "SERVERCODE x", "a", "", "b",
            "SERVERCODEEND", "SHAPE 3 4"},
        true, "", "", 0, {}, 3, 4, {"c:function onDraw(){}\n", "s:a\n\nb\n"}},
    {"a block without its end line runs to the end of the file",
        {"NPC001", "CLIENTCODE", "a", "SERVERCODE", "b", "SERVERCODEEND", "SHAPE 1 2"}, true, "", "", 0, {},
        -1, -1, {"c:a\nSERVERCODE\nb\nSERVERCODEEND\nSHAPE 1 2\n"}},
    {"only the exact end line ends a block",
        {"NPC001", "SERVERCODE", "SERVERCODEEND ", " SERVERCODEEND", "SERVERCODEEND", "IMAGE i"}, true, "i",
        "", 0, {}, -1, -1, {"s:SERVERCODEEND \n SERVERCODEEND\n"}},
    {"an empty block and blocks in file order",
        {"NPC001", "SERVERCODE", "SERVERCODEEND", "CLIENTCODE", "x", "CLIENTCODEEND", "SERVERCODE", "y"},
        true, "", "", 0, {}, -1, -1, {"s:", "c:x\n", "s:y\n"}},
};

TEST(NpcClassFile, LinesGiveSettingsAndCodeBlocks)
{
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.what);
        // A fresh class per case, so settings from one row cannot leak into the next.
        NpcClass npcClass("Door");
        std::vector<NpcClassSource> sources;
        EXPECT_EQ(npcClass.readLines(c.lines, sources), c.accepted);
        EXPECT_EQ(npcClass.getImage(), c.image);
        EXPECT_EQ(npcClass.getWeaponName(), c.weaponName);
        EXPECT_EQ(npcClass.getImagePartFlag(), c.imagePartFlag);
        const NpcImagePart& part = npcClass.getImagePart();
        EXPECT_EQ(std::vector<uint32_t>({part.x, part.y, part.width, part.height}),
            std::vector<uint32_t>({c.imagePart.x, c.imagePart.y, c.imagePart.width, c.imagePart.height}));
        EXPECT_EQ(npcClass.getShapeWidth(), c.shapeWidth);
        EXPECT_EQ(npcClass.getShapeHeight(), c.shapeHeight);
        std::vector<std::string> seen;
        for (const NpcClassSource& source : sources)
            seen.push_back((source.side == NpcClassSource::Side::Client ? "c:" : "s:") + source.text);
        EXPECT_EQ(seen, c.sources);
    }
}

// Lists the keys of a script table as "[a,b]", skipping keys that start with two underscores; any
// value that is not an object gives "null".
std::string classKeys(TestEngine& engine, const sgs_Variable& table)
{
    if (table.type != SGS_VT_OBJECT)
        return "null";
    sgs_Context* C = engine.getScriptEngine();
    std::string text = "[";
    // The iterator stays on the stack through the loop. Each key is pushed, copied into a string
    // and popped, and the final pop removes the iterator, so the stack ends as it started.
    sgs_PushIterator(C, table);
    const sgs_Variable iterator = sgs_StackItem(C, -1);
    while (sgs_IterAdvance(C, iterator) > 0) {
        // Pushes only the key, not the value.
        sgs_IterPushData(C, iterator, 1, 0);
        const std::string key = sgs_ToString(C, -1);
        sgs_Pop(C, 1);
        if (key.rfind("__", 0) != 0) // the class statement's own keys
            text += (text.size() > 1 ? "," : "") + key;
    }
    sgs_Pop(C, 1);
    return text + "]";
}

// A world folder of its own as the working directory, and an engine ready to run scripts.
class NpcClassFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep each test's folder apart.
        directory = std::filesystem::temp_directory_path()
            / ("npc-classes-" + std::to_string(getpid()) + "-" + test->name());
        std::filesystem::create_directories(directory / "world" / "npcs");
        previous = std::filesystem::current_path();
        // Named classes are looked up under ./world/npcs, relative to the working directory.
        std::filesystem::current_path(directory);
        // Without init the engine makes no named classes, as NoClassesBeforeTheEngineRunsScripts
        // shows.
        engine.init();
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
    }

    static void write(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    void writeClass(const std::string& name, const std::string& text)
    {
        write(directory / "world" / "npcs" / (name + ".npc"), text);
    }
    // The keys of a class table other than "__name", in iteration order; "null" for no table.
    std::string keys(const sgs_Variable& table) { return classKeys(engine, table); }

    TestEngine engine;
    std::filesystem::path directory;
    std::filesystem::path previous;
};

TEST_F(NpcClassFiles, ServerCodeRunsIntoTheServerTableAndClientCodeIsOnlyCompiled)
{
    writeClass("Door",
        "NPC001\nIMAGE door.png\nSHAPE 32 48\nCLIENTCODE\nfunction onDraw(){}\n"
        "CLIENTCODEEND\nSERVERCODE\nfunction onCreated(){}\nfunction onTimer(n){}\n"
        "global opened = false;\nSERVERCODEEND\n");
    NpcClass* door = engine.getNpcClass("Door");
    ASSERT_NE(door, nullptr);
    EXPECT_TRUE(door->isLoaded());
    EXPECT_EQ(door->getImage(), "door.png");
    EXPECT_EQ(door->getShapeWidth(), 32);
    // Keys come in the order the server block defined them: the two functions, then the global the
    // block declared.
    EXPECT_EQ(keys(door->getServerTable()), "[onCreated,onTimer,opened]");
    EXPECT_FALSE(door->getClientCode().empty()); // for the clients
    EXPECT_EQ(door->getClientTable().type, SGS_VT_NULL); // never run on the server
    EXPECT_EQ(engine.global("Door"), "null"); // no global keeps the class

    // The compiled client code is the client class: run, it gives the client table.
    EXPECT_TRUE(door->runClassCode(false, engine, door->getClientCode()));
    EXPECT_EQ(keys(door->getClientTable()), "[onDraw]");
}

// A class named like an existing global leaves that global as it was.
TEST_F(NpcClassFiles, ClassCodePutsBackTheGlobalOfItsName)
{
    // The class name matches a built-in function, and the file has no SERVERCODEEND, so its block
    // runs to the end of the file.
    writeClass("print", "NPC001\nSERVERCODE\nfunction onCreated(){}\n");
    engine.define("global answer = 42;");
    writeClass("answer", "NPC001\nSERVERCODE\nfunction onTimer(){}\n");
    EXPECT_EQ(keys(engine.getNpcClass("print")->getServerTable()), "[onCreated]");
    EXPECT_EQ(keys(engine.getNpcClass("answer")->getServerTable()), "[onTimer]");
    // Making a class of that name leaves the existing global at 42, and print stays a C function.
    EXPECT_EQ(engine.global("answer"), "42");
    engine.define("global printed = typeof(print);");
    EXPECT_EQ(engine.global("printed"), "cfunc");
}

TEST_F(NpcClassFiles, CodeThatDoesNotGiveAClassLeavesTheTableNull)
{
    // ClientOnly has no server block. Broken's block fails to compile, yet the IMAGE line after it
    // is still read. Silent's code compiles but returns before it gives a class.
    writeClass("ClientOnly", "NPC001\nCLIENTCODE\nfunction onCreated(){}\n");
    writeClass("Broken", "NPC001\nSERVERCODE\nfunction onCreated( {\nSERVERCODEEND\nIMAGE b.png\n");
    writeClass("Silent", "NPC001\nSERVERCODE\n} return; class Other {\n");
    // A second block that does not compile keeps what the first one gave.
    writeClass("Twice", "NPC001\nSERVERCODE\nfunction onCreated(){}\nSERVERCODEEND\nSERVERCODE\n(\n");
    // Code that suspends while its class is made gives no class; finishing later leaves no global.
    writeClass("Waiting", "NPC001\nSERVERCODE\nglobal later = yield();\nfunction onCreated(){}\n");
    // Twice is left out here because its first block did give a table.
    for (const char* name : {"ClientOnly", "Broken", "Silent", "Waiting"}) {
        SCOPED_TRACE(name);
        NpcClass* npcClass = engine.getNpcClass(name);
        EXPECT_TRUE(npcClass->isLoaded());
        EXPECT_EQ(npcClass->getServerTable().type, SGS_VT_NULL);
    }
    EXPECT_EQ(engine.getNpcClass("Broken")->getImage(), "b.png");
    EXPECT_FALSE(engine.getNpcClass("Silent")->getServerCode().empty());
    EXPECT_EQ(keys(engine.getNpcClass("Twice")->getServerTable()), "[onCreated]");
    // The suspended class code of Waiting leaves one script thread running; resuming lets it
    // finish.
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 1u);
    engine.resumeScriptThreads();
    EXPECT_EQ(engine.getRunningScriptThreadCount(), 0u);
    EXPECT_EQ(engine.global("Waiting"), "null");
    EXPECT_EQ(engine.getNpcClass("Waiting")->getServerTable().type, SGS_VT_NULL);
}

TEST_F(NpcClassFiles, AMissingClassIsAskedForOnceAndKeptUnread)
{
    testing::internal::CaptureStdout();
    // The first lookup prints a request and a failure notice; the second returns the same record
    // without another try, so the file written in between is never read.
    NpcClass* first = engine.getNpcClass("Ghost");
    writeClass("Ghost", "NPC001\nSERVERCODE\nfunction onCreated(){}\n"); // too late: never read
    NpcClass* second = engine.getNpcClass("Ghost");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "GET NPC CLASS: Ghost\nClass Ghost cannot be loaded: ./world/npcs/Ghost.npc not found; no objects "
        "are "
        "made of it\n");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first->isLoaded());
    // An unread class keeps the -1 shape and no table.
    EXPECT_EQ(first->getShapeWidth(), -1);
    EXPECT_EQ(first->getServerTable().type, SGS_VT_NULL);
}

// Names reach paths and class code only as script identifiers.
TEST_F(NpcClassFiles, NamesThatAreNoIdentifiersTouchNoFile)
{
    // Both files would run mark() if any name reached them; one sits outside npcs, and the other
    // is named with a blank.
    write(directory / "world" / "Escape.npc", "NPC001\nSERVERCODE\nglobal ran = mark();\n");
    write(directory / "world" / "npcs" / "a b.npc", "NPC001\nSERVERCODE\nglobal ran = mark();\n");
    engine.define("global marks = []; function mark(){ marks.push(1); }");
    testing::internal::CaptureStdout();
    for (const char* name : {"../Escape", "a b", "a\nb"}) {
        NpcClass* npcClass = engine.getNpcClass(name);
        ASSERT_NE(npcClass, nullptr);
        EXPECT_FALSE(npcClass->isLoaded()) << name;
    }
    const std::string refused
        = " cannot be loaded: not a class name (letters, digits and _, not starting with a digit)\n";
    // A newline in a name is printed as \x0A, which keeps each notice on one line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "GET NPC CLASS: ../Escape\nClass ../Escape" + refused + "GET NPC CLASS: a b\nClass a b" + refused
            + "GET NPC CLASS: a\\x0Ab\nClass a\\x0Ab" + refused);
    // marks is still empty, so no file ran.
    EXPECT_EQ(engine.global("marks"), "[]");
}

TEST(NpcClassName, OnlyScriptIdentifiersOfAtMost255Bytes)
{
    // 255 bytes is the longest accepted name; one more byte is refused.
    const std::string longest(255, 'n');
    for (const std::string& name : {std::string("Door"), std::string("_x9"), std::string("__Npc1"), longest})
        EXPECT_TRUE(isNpcClassName(name)) << name;
    // Refused: the empty name, a leading digit, punctuation, path characters, non-ASCII bytes and
    // an embedded NUL.
    for (const std::string& name :
        {std::string(""), std::string("9lives"), std::string("a-b"), std::string("../a"), std::string("a.b"),
            std::string("caf\xC3\xA9"), std::string("a\0b", 3), longest + "n"})
        EXPECT_FALSE(isNpcClassName(name)) << name;
}

TEST(NpcClassRegistry, NoClassesBeforeTheEngineRunsScripts)
{
    TestEngine engine; // not initialised: neither server nor client
    testing::internal::CaptureStdout();
    // Nothing is printed, so no lookup was even tried.
    EXPECT_EQ(engine.getNpcClass("Door"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Classes of inline code are made all the same.
    EXPECT_TRUE(engine.getNpcClassForCode("function onCreated(){}").isLoaded());
}

TEST(NpcClassRegistry, InlineCodeIsOneClassPerTextSplitAtTheMarker)
{
    TestEngine engine;
    engine.init();
    engine.define("global runs = []; function count(){ runs.push(1); }");
    // Text before //clientside is server code; the marker line and what follows it are client
    // code.
    const std::string code = "global made = count(); function onCreated(){}\n"
                             "//clientside\nfunction onDraw(){}\n";
    testing::internal::CaptureStdout();
    NpcClass& first = engine.getNpcClassForCode(code);
    NpcClass& again = engine.getNpcClassForCode(code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(&first, &again);
    // The second call returns the same class without compiling or running the code again.
    EXPECT_EQ(engine.global("runs"), "[1]"); // compiled and run once
    // The name is the prefix plus the strided hash of the whole text.
    EXPECT_EQ(first.getName().text(), "__Npc" + std::to_string(stridedHash(code)));
    EXPECT_TRUE(first.isLoaded());
    // The client code starts at the marker; it is compiled, not run.
    EXPECT_FALSE(first.getClientCode().empty());
    EXPECT_EQ(first.getClientTable().type, SGS_VT_NULL);
    EXPECT_TRUE(first.runClassCode(false, engine, first.getClientCode()));
    EXPECT_TRUE(sgs_PushProperty(engine.getScriptEngine(), first.getClientTable(), "onDraw"));
    EXPECT_EQ(sgs_ItemType(engine.getScriptEngine(), -1), SGS_VT_FUNC);
    sgs_Pop(engine.getScriptEngine(), 1);

    NpcClass& serverOnly = engine.getNpcClassForCode("function onCreated(){}");
    EXPECT_TRUE(serverOnly.getClientCode().empty());
    EXPECT_EQ(serverOnly.getServerTable().type, SGS_VT_OBJECT);

    // Named classes are apart from code classes, even under one hash.
    NpcClass& doorCode = engine.getNpcClassForCode("Door");
    testing::internal::CaptureStdout();
    EXPECT_NE(engine.getNpcClass("Door"), &doorCode);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "GET NPC CLASS: Door\nClass Door cannot be loaded: ./world/npcs/Door.npc not found; no objects are "
        "made "
        "of it\n");
}

// Long texts are hashed over every other byte or fewer: two scripts differing in one skipped byte
// share a hash, yet each class runs its own code.
TEST(NpcClassRegistry, TextsSharingAHashAreClassesOfTheirOwn)
{
    TestEngine engine;
    engine.init();
    // The literal is 16 bytes with 'A' at index 13; with the 201 blanks the text is 217 bytes,
    // long enough to be hashed with a stride.
    const std::string a = "global wh = \"A\";" + std::string(201, ' ');
    std::string b = a;
    b[a.find('A')] = 'B'; // an odd position, skipped by the stride of 2
    ASSERT_EQ(stridedHash(a), stridedHash(b));
    ASSERT_NE(a, b);
    NpcClass& first = engine.getNpcClassForCode(a);
    NpcClass& second = engine.getNpcClassForCode(b);
    NpcClass& third = engine.getNpcClassForCode(b + " ");
    const std::string hash = std::to_string(stridedHash(a));
    EXPECT_EQ(first.getName().text(), "__Npc" + hash);
    // Texts under one hash get suffixes in the order they are asked for: the second gets _2 and
    // the third _3.
    EXPECT_EQ(second.getName().text(), "__Npc" + hash + "_2");
    EXPECT_NE(&first, &second);
    // The same text again finds the first class instead of taking a new suffix.
    EXPECT_EQ(&engine.getNpcClassForCode(a), &first);
    EXPECT_EQ(third.getName().text(), "__Npc" + hash + "_3"); // the added last byte is skipped too
    sgs_Context* C = engine.getScriptEngine();
    // Each class ran its own code: wh is "A" in the first class and "B" in the second.
    for (auto [npcClass, letter] : {std::pair {&first, "A"}, std::pair {&second, "B"}}) {
        ASSERT_TRUE(sgs_PushProperty(C, npcClass->getServerTable(), "wh"));
        EXPECT_STREQ(sgs_ToString(C, -1), letter);
        sgs_Pop(C, 1);
    }
}

} // namespace

// The sample world's classes compile, and their server events reach the `server` table.
TEST(NpcClassSamples, SampleWorldClassesLoad)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // The sample world is found relative to the sample folder; the engine sits in an inner scope,
    // so it is gone before the directory is restored.
    std::filesystem::current_path(BRIVELL_SOURCE_DIR "/sample");
    {
        TestEngine engine;
        engine.init();
        // Class handlers write to a global named server, so that global is bound to the engine's
        // server table before any handler runs.
        sgs_SetGlobalByName(engine.getScriptEngine(), "server", engine.getServerTable()->getScriptObject());
        NpcClass* door = engine.getNpcClass("Door");
        EXPECT_EQ(door->getImage(), "door.png");
        EXPECT_EQ(door->getShapeWidth(), 32);
        EXPECT_EQ(door->getShapeHeight(), 32);
        EXPECT_EQ(classKeys(engine, door->getServerTable()), "[onCreated]");
        NpcClass* greeter = engine.getNpcClass("greeter");
        EXPECT_EQ(classKeys(engine, greeter->getServerTable()),
            "[onCreated,onPlayerEnters,onPlayerTouchesMe,onPlayerLeaves,onTrigger]");
        EXPECT_FALSE(greeter->getClientCode().empty());
        NpcClass* fireRod = engine.getNpcClass("firerod");
        EXPECT_EQ(fireRod->getWeaponName(), "Fire Rod");
        EXPECT_EQ(classKeys(engine, fireRod->getServerTable()), "[onWeaponFired]");
        EXPECT_FALSE(fireRod->getClientCode().empty());
        EXPECT_EQ(classKeys(engine, engine.getNpcClass("chest")->getServerTable()), "[onPlayerTouchesMe]");

        for (NpcClass* npcClass : {door, greeter}) {
            ScriptThread* thread = engine.acquireScriptThread();
            // Pushes onCreated and then the class table, and calls the handler on a thread taken
            // from the engine.
            ASSERT_TRUE(sgs_PushProperty(thread->context, npcClass->getServerTable(), "onCreated"));
            sgs_PushVariable(thread->context, npcClass->getServerTable());
            engine.callScriptMethod(npcClass->getServerTable(), 0, thread, 0);
        }
        EXPECT_EQ(engine.serverKeys, (std::vector<std::string> {"doorReady", "greeterCreated"}));
    }
    std::filesystem::current_path(previous);
}

// A name around the source would be code of its own: such a record compiles and reads nothing.
TEST(NpcClassName, RecordsOfOtherNamesNeverCompileOrRead)
{
    TestEngine engine;
    engine.init();
    // The name holds braces and a statement, so pasting it around source would run code of its
    // own.
    NpcClass npcClass("X{}global injected=1;return 0;//");
    EXPECT_FALSE(npcClass.compileServerCode(engine, "function onCreated(){}"));
    // Client code is refused too, and nothing is stored as server code.
    EXPECT_FALSE(npcClass.compileClientCode(engine, "", false));
    EXPECT_TRUE(npcClass.getServerCode().empty());
    EXPECT_EQ(engine.global("injected"), "null");
    // load stops at the name check and reports NoClassName before any file is sought.
    EXPECT_EQ(npcClass.load(engine), NpcClassLoad::NoClassName);
    EXPECT_FALSE(npcClass.isLoaded());
}

// Inline code from a level file need not end with a line feed, and may end in a comment.
TEST(NpcClassCode, CodeEndingInALineCommentCompiles)
{
    TestEngine engine;
    engine.init();
    NpcClass npcClass("Inline");
    // No line feed follows the closing comment.
    EXPECT_TRUE(npcClass.compileServerCode(engine, "function onCreated(){} // the last line"));
    EXPECT_FALSE(npcClass.getServerCode().empty());
}
