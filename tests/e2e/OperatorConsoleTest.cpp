// Mistakes an operator or a scripter can make are each said in one console line that names the
// file (and the setting, class or level), never passing silently.
#include "tests/e2e/EndToEnd.h"

namespace {

// The script engine reports on standard error: these servers write both streams to the console.
const std::vector<std::string> WithStandardError = {"sh", "-c", "exec \"$0\" 2>&1"};

void writeFile(const fs::path& path, const std::string& text)
{
    // The file is opened with truncation so that a file already in the sample world is replaced
    // whole, not appended to.
    std::ofstream(path, std::ios::trunc) << text;
}

// Every line expected, each looked for in the console as it comes.
void expectLines(ServerProcess& server, std::initializer_list<std::string> lines)
{
    // Each line is awaited in order and matched as a part of console output, so an expectation may
    // be a prefix or a fragment; a missing line fails with the console's remaining output
    // attached.
    for (const std::string& line : lines)
        EXPECT_TRUE(server.console().waitForOutput(line)) << "missing: " << line << "\n"
                                                          << drained(server.console());
}

// Logs in and waits for the refusal. Each login comes from an address of its own: the lines of
// logins from one address are held to that address's share of the console.
void expectRefused(const std::string& account, const std::string& token)
{
    // The counter is static, so it keeps counting across every test in this file; stepping by 8
    // gives calls 0, 1, 2 the addresses hostAddress(0), hostAddress(8) and hostAddress(16), so no
    // two logins share one.
    static int logins = 0;
    TestClient client(GamePort, false, hostAddress(8 * logins++).c_str());
    ASSERT_TRUE(greet(client));
    client.sendMessages({login(account, token, "Nick")});
    // The account is streamed into the failure so that the case that was not refused is named.
    EXPECT_TRUE(waitFor(client, [](const Bytes& m) { return m == AuthenticationError; })) << account;
}

} // namespace

TEST(OperatorConsole, SettingsThatAreNotTakenAreNamed)
{
    {
        auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
            writeFile(dir / "serverConfig.json", "{\n  \"maxLoginSeconds\": 5,,\n}");
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        expectLines(*server,
            {"serverConfig.json: not valid JSON, parsing stopped at line 2, column ",
                "; every setting keeps its default"});
    }
    auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
        // Each entry is wrong in its own way: a misspelled key, a key in the wrong case, text
        // where a number belongs and a number where text belongs.
        writeConfig(dir, R"("maxLoginSecond": 5, "PORT": 1, "maxRelayBytes": "big", "apiKey": 7)");
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    expectLines(*server,
        {"serverConfig.json: unknown key \"maxLoginSecond\" is ignored",
            "serverConfig.json: unknown key \"PORT\" is ignored",
            "serverConfig.json: \"maxRelayBytes\" is not a number from 1 to 1000000; its default 65536 is "
            "kept",
            "serverConfig.json: \"apiKey\" is not a text; its default is kept"});
    // Exactly four lines name the file, one per bad entry, so no entry is reported twice and
    // nothing else is said about the file.
    EXPECT_EQ(countOf(drained(server->console()), "serverConfig.json"), 4u);
}

TEST(OperatorConsole, RefusedLoginsSayWhyWithoutTheirToken)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    {
        auto server = startWithAccounts(service);
        ASSERT_TRUE(server->isReady()) << server->console().output();
        const std::string token = "tok-9f3e77";
        // The account names steer what the fake account service answers, as the expected lines
        // below show: a reply that is not JSON, status 500 and an unconfirmed token; "bad/name" is
        // refused for its name.
        for (const char* account : {"notjson", "status500", "false", "bad/name"})
            expectRefused(account, token);
        // The name is 104 characters; the expected line shows it cut to its first 64 ("cut/" and
        // 60 x's) followed by "...".
        expectRefused("cut/" + std::string(100, 'x'), token);
        auto hero = joinGame("hero", "Hero");
        ASSERT_TRUE(hero);
        // "HERO" is refused as in use while "hero" is joined, so the expected line shows the two
        // names taken as the same account.
        expectRefused("HERO", "secret");
        expectLines(*server,
            {"Login of notjson refused: the account service's reply is not JSON",
                "Login of status500 refused: the account service answered with HTTP status 500",
                "Login of false refused: the account service did not confirm the token",
                "Login of bad/name refused: not an acceptable account name",
                "Login of cut/" + std::string(60, 'x') + "... refused: not an acceptable account name",
                "Login of HERO refused: the account is in use"});
        // The token given with every login must appear nowhere in the console.
        EXPECT_EQ(drained(server->console()).find(token), std::string::npos);
    }
    // Nothing listens on port 1 of loopback.
    auto server = ServerProcess::startInTempDir(SampleWorld,
        [](const fs::path& dir) { writeConfig(dir, R"("accountServiceUrl": "http://127.0.0.1:1/")"); });
    // The server still starts with an unreachable account service; the failure only shows at the
    // first login.
    ASSERT_TRUE(server->isReady()) << server->console().output();
    expectRefused("good", "tok-9f3e77");
    expectLines(*server,
        {"Login of good refused: no reply from the account service (connection refused or no route to the "
         "host)"});
}

// Compile errors name the file and its line; run-time errors in class code name the class file
// and its line, and code inside a level names the level and the object's place in it.
TEST(OperatorConsole, ScriptErrorsNameTheirSource)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    // The script engine's errors go to standard error, so the server is started with both streams
    // merged into the console.
    auto server = startWithAccounts(
        service, SampleWorld,
        [&](const fs::path& dir) {
            writeFile(dir / "serverscript.sgs", "// the server script\nvar broken = ;\n");
            writeFile(dir / "clientscript.sgs", "\n\nvar alsoBroken = ;\n");
            writeFile(dir / "world/npcs/Broken.npc",
                "NPC001\nSERVERCODE\nfunction onCreated() {\n    var x = ;\n}\nSERVERCODEEND\n");
            writeFile(dir / "world/npcs/Faulty.npc",
                "NPC001\nIMAGE door.png\nSERVERCODE\nfunction onCreated()\n{\n    ERROR(\"faulty\");\n}\n"
                "SERVERCODEEND\n");
            // The level holds four objects at distinct places: inline code with a compile error,
            // inline code that fails at run time, and one object of each faulty class.
            writeFile(dir / "world/faults.nw",
                "QLEVNW01\n"
                "NPC - 2 3\nfunction onCreated() {\n  var x = ;\n}\nNPCEND\n"
                "NPC - 4 5\nfunction onCreated() {\n  ERROR(\"inline fault\");\n}\nNPCEND\n"
                "NPC - 6 7\n//object \"Faulty\"\nNPCEND\n"
                "NPC - 8 9\n//object \"Broken\"\nNPCEND\n");
            // Alice is not involved: the account "good" starts in faults.nw, so joining it is what
            // loads the level and runs its objects.
            writeAccount(dir, "good", "faults.nw", 100, 100);
        },
        WithStandardError);
    ASSERT_TRUE(server->isReady()) << server->console().output();
    expectLines(*server, {"clientscript.sgs: Error: [line 3] ", "serverscript.sgs: Error: [line 2] "});
    JoinedClient joined {std::make_unique<TestClient>(GamePort), {}, 0, 0};
    ASSERT_TRUE(greet(*joined.client));
    joined.client->sendMessages({login("good", "x", "Good")});
    // The join message means the level was loaded, so its errors have been printed by now.
    ASSERT_TRUE(receiveUntil(*joined.client, JoinMessageType));
    expectLines(*server,
        {"faults.nw:2,3: Error: [line 2] ", "in faults.nw:4,5, line 2", "in Faulty.npc, line 6",
            "Broken.npc: Error: [line 4] "});
    // No error may fall back to a "<buffer>" source name in place of a file or level.
    EXPECT_EQ(drained(server->console()).find("<buffer>"), std::string::npos);
}

TEST(OperatorConsole, LevelsAndClassesThatCannotBeReadAreNamed)
{
    FakeAccountService service;
    ASSERT_GT(service.port, 0);
    auto server = startWithAccounts(service, SampleWorld, [](const fs::path& dir) {
        writeFile(dir / "world/badfirst.nw", "QLEVNW02\n");
        writeFile(dir / "world/broken.lvl", "{\"type\": \"level\",\n \"version\": }");
        writeFile(dir / "world/classes.nw",
            "QLEVNW01\nNPC - 1 1\n//object \"Nowhere\"\nNPCEND\nNPC - 2 2\n//object \"Nowhere\"\nNPCEND\n"
            "NPC - 3 3\n//object \"Malformed\"\nNPCEND\n");
        // The trailing space after NPC001 keeps the first line from matching NPC001 exactly.
        writeFile(dir / "world/npcs/Malformed.npc", "NPC001 \nSERVERCODE\nSERVERCODEEND\n");
        writeAccount(dir, "lost", "nowhere.nw", 0, 0);
        writeAccount(dir, "first", "badfirst.nw", 0, 0);
        writeAccount(dir, "json", "broken.lvl", 0, 0);
        writeAccount(dir, "classy", "classes.nw", 0, 0);
    });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    std::vector<JoinedClient> players;
    for (const char* account : {"lost", "first", "json", "classy"}) {
        auto joined = joinGame(account, account);
        // Each join happens in turn, so every case's line is printed before the expectations run.
        ASSERT_TRUE(joined) << account; // a level that cannot be read is entered empty
        players.push_back(std::move(*joined));
    }
    expectLines(*server,
        {"Account lost was saved in level nowhere.nw, which does not exist: it joins at level13.nw, where "
         "new "
         "accounts start",
            "Level badfirst.nw cannot be read: its first line is not QLEVNW01",
            "Level broken.lvl cannot be read: not valid JSON, parsing stopped at line 2, column ",
            "Class Nowhere cannot be loaded: ./world/npcs/Nowhere.npc not found; no objects are made of it",
            "Class Malformed cannot be loaded: ./world/npcs/Malformed.npc does not start with the line "
            "NPC001"});
    EXPECT_EQ(countOf(drained(server->console()), "Class Nowhere cannot be loaded"), 1u);
}

TEST(OperatorConsole, MissingPartsOfTheWorkingDirectoryAreNamed)
{
    {
        auto server = ServerProcess::startInTempDir(SampleWorld, [](const fs::path& dir) {
            // The three removals make the server start with none of these parts; it must still
            // become ready.
            fs::remove_all(dir / "world");
            fs::remove(dir / "serverscript.sgs");
            fs::remove(dir / "defaultAccount.json");
        });
        ASSERT_TRUE(server->isReady()) << server->console().output();
        expectLines(*server,
            {"world/ not found: there are no levels, classes or files to serve",
                "defaultAccount.json not found: players without an account file start from nothing",
                "serverscript.sgs not found: no server script runs"});
    }
    auto server = ServerProcess::startInTempDir(
        SampleWorld, [](const fs::path& dir) { fs::remove(dir / "world/pics1.json"); });
    ASSERT_TRUE(server->isReady()) << server->console().output();
    expectLines(
        *server, {"pics1.json not found in world/: text levels cannot be read without their tileset"});
    const std::string& output = drained(server->console());
    EXPECT_EQ(output.find("world/ not found"), std::string::npos);
    EXPECT_EQ(output.find("serverscript.sgs not found"), std::string::npos);
    EXPECT_EQ(output.find("defaultAccount.json not found"), std::string::npos);
}
