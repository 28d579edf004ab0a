/*
 * Tests how a PlayerServer loads and saves its account as JSON, run in a fresh working directory
 * that holds an accounts folder. account() names the seat's player and points it at
 * accounts/<name>.json. When that file is missing or empty, defaultAccount.json is applied
 * instead. The tests check which fields are taken or kept, the order of the keys when saved, and
 * that a load which fails or finds an unexpected type or version blocks every later save, so the
 * file on disk stays as it was.
 */
#include <gtest/gtest.h>

#include <cJSON.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/Names.h"
#include "tests/server/PlayerWorld.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;

namespace {

// Mixed input on purpose: a numeric skin colour, a short belt text, a numeric flag, a class with
// no registered services and a bare number in the inventory. Only the Bow entry becomes a weapon.
const char* const Template = R"({"type": "playerProperties", "version": "1.0", "level": "start.nw",
    "x": 100.1, "y": 50, "dir": 3, "head": "h.png", "maxHearts": 3, "hearts": 2.5, "rupees": 7.9,
    "colours": {"shirt": "FF000080", "skin": 5, "belt": "1"}, "flags": ["a", 5],
    "variables": {"quest": 2}, "inventory": [{"class": "Bow", "saveVars": {"arrows": 3}},
    {"class": "Nothing"}, 4]})";

// Parses, drops "flags" and prints again, so two saves can be compared whatever the order of their
// flags. Text that does not parse gives "".
std::string withoutFlags(const std::string& text)
{
    cJSON* root = cJSON_Parse(text.c_str());
    cJSON_DeleteItemFromObject(root, "flags");
    char* printed = cJSON_Print(root);
    std::string result = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return result;
}

// Account files in a fresh working directory, as the server keeps them.
class PlayerAccountTest : public PlayerWorldTest {
protected:
    void SetUp() override
    {
        PlayerWorldTest::SetUp();
        previous = fs::current_path();
        // The process id keeps parallel test processes from sharing a directory.
        dir = fs::temp_directory_path() / ("accounts-test-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "accounts");
        // Account paths are relative, so every file lands inside dir.
        fs::current_path(dir);
        // Registers "Bow" so that the template's inventory entry loads as a weapon.
        services.classes["Bow"] = makeClass("Bow", {});
    }
    void TearDown() override
    {
        PlayerWorldTest::TearDown();
        // Changes back to the previous directory before removing dir.
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const fs::path& path)
    {
        std::stringstream s;
        s << std::ifstream(path).rdbuf();
        return s.str();
    }
    PlayerServer& account(const char* name)
    {
        PlayerServer& p = *seat().player;
        p.setUsername(HashedString(name));
        p.setAccountPath(std::string("accounts/") + name + ".json");
        return p;
    }

    FakeClassServices services;
    fs::path previous, dir;
};

} // namespace

TEST_F(PlayerAccountTest, NewAccountStartsFromTheTemplateAndReloadsToTheSameState)
{
    write("defaultAccount.json", Template);
    PlayerServer& p = account("hero");
    ASSERT_TRUE(p.loadFromFile());
    EXPECT_EQ(p.getLevelName().text(), "start.nw");
    EXPECT_EQ(p.getX(), double(100.1f));
    EXPECT_EQ(p.getDir(), 3u);
    EXPECT_EQ(p.getAniInstance()->getAttribute(names().head).text(), "h.png");
    EXPECT_EQ(p.getAniInstance()->getAttribute(names().body).text(), "");
    EXPECT_EQ(p.getAttributeReal(attributeKeys().hearts, 0), 2.5);
    // The real 7.9 is stored as the integer 7.
    EXPECT_EQ(p.getAttributeInt(attributeKeys().rupees), 7);
    EXPECT_EQ(p.getColor(2), 0xFF000080u);
    EXPECT_EQ(p.getColor(3), Player::DefaultColors[3]); // not a string: kept
    EXPECT_EQ(p.getColor(4), 0x01000000u); // short text: missing pairs are 0
    EXPECT_TRUE(p.flagSet(stridedHash("a")));
    // The numeric flag 5 from the template becomes the empty flag name.
    EXPECT_TRUE(p.flagSet(stridedHash("")));
    ASSERT_EQ(p.getWeaponCount(), 1);
    EXPECT_GT(p.getPropertyChangeTime(PROP_COLORS), -1.0);
    // Restored flags and weapons reach the client.
    const std::vector<Bytes> got = received(seats.back());
    EXPECT_EQ(types(got), (std::vector<uint8_t> {36, 36, 14, 18}));

    ASSERT_TRUE(p.saveToFile());
    const std::string saved = read("accounts/hero.json");
    const char* keys[] = {"\"type\"", "\"version\"", "\"level\"", "\"x\"", "\"y\"", "\"dir\"", "\"head\"",
        "\"body\"", "\"sword\"", "\"shield\"", "\"maxHearts\"", "\"hearts\"", "\"rupees\"", "\"arrows\"",
        "\"bombs\"", "\"swordPower\"", "\"shieldPower\"", "\"glovePower\"", "\"colours\"", "\"shirt\"",
        "\"skin\"", "\"sleeve\"", "\"belt\"", "\"shoes\"", "\"flags\"", "\"variables\"", "\"inventory\""};
    // Each search starts at the previous match, so the keys must appear in this order.
    size_t at = 0;
    for (const char* key : keys) {
        const size_t found = saved.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << "\n" << saved;
        at = found;
    }
    EXPECT_NE(saved.find("\"FF000080\""), std::string::npos);
    // The short belt text "1" is saved padded: "01000000".
    EXPECT_NE(saved.find("\"01000000\""), std::string::npos);

    // The saved file, read into a fresh player, gives the same file again (flags in any order).
    PlayerServer& again = account("hero");
    ASSERT_TRUE(again.loadFromFile());
    ASSERT_TRUE(again.saveToFile());
    EXPECT_EQ(withoutFlags(read("accounts/hero.json")), withoutFlags(saved));
    EXPECT_EQ(again.getFlags().size(), 2u);
    EXPECT_EQ(again.getWeaponCount(), 1);
}

TEST_F(PlayerAccountTest, PlayerInALevelSavesLevelRelativePositions)
{
    Level& world = level("east.nw", 1024, 0);
    PlayerServer& p = *seat(&world, 1124, 50).player;
    p.setAccountPath("accounts/east.json");
    ASSERT_TRUE(p.saveToFile());
    const std::string saved = read("accounts/east.json");
    EXPECT_NE(saved.find("\"level\":\t\"east.nw\""), std::string::npos) << saved;
    // The player at x 1124 stands in a level starting at 1024, so it is saved as 100.
    EXPECT_NE(saved.find("\"x\":\t100,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"flags\":\t[]"), std::string::npos);
    EXPECT_NE(saved.find("\"inventory\":\t[]"), std::string::npos);
    // Without a level the level name is kept and positions are saved as they are.
    PlayerServer& away = account("away");
    ASSERT_TRUE(away.saveToFile());
    // level13.nw is the name a player has when it is in no level.
    EXPECT_NE(read("accounts/away.json").find("\"level\":\t\"level13.nw\""), std::string::npos);
}

TEST_F(PlayerAccountTest, LoadFailuresKeepTheAccountFileSafe)
{
    write("defaultAccount.json", Template);
    struct Case {
        const char* name;
        const char* own; // null: no own file
        bool loaded;
        bool saveBlocked;
    };
    // The type is matched case-sensitively. A file that does not parse or has the wrong type fails
    // to load; a different version loads but still blocks saving. An empty file or no file falls
    // back to the template.
    const Case cases[] = {
        {"broken", "{not json", false, true},
        {"wrongtype", R"({"type": "PlayerProperties", "version": "1.0"})", false, true},
        {"oldversion", R"({"TYPE": "playerProperties", "version": "1.00", "level": "x.nw"})", true, true},
        {"empty", "", true, false},
        {"fresh", nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("accounts/") + c.name + ".json";
        if (c.own)
            write(path, c.own);
        PlayerServer& p = account(c.name);
        EXPECT_EQ(p.loadFromFile(), c.loaded);
        EXPECT_EQ(p.isAccountSaveBlocked(), c.saveBlocked);
        testing::internal::CaptureStdout();
        // Both the save at leave and a save asked for by a script are refused while blocked, and
        // the refusal names the account.
        EXPECT_EQ(p.saveAccountAtLeave(), !c.saveBlocked);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.saveToFile(), !c.saveBlocked); // as a script asks for it
        if (c.saveBlocked) {
            EXPECT_NE(console.find(c.name), std::string::npos);
            // The blocked file is left byte for byte as it was.
            EXPECT_EQ(read(path), c.own);
        } else {
            EXPECT_EQ(console, "");
        }
    }
    // Neither the own file nor the template: nothing is applied, the defaults stay.
    fs::remove("defaultAccount.json");
    PlayerServer& p = account("nobody");
    EXPECT_FALSE(p.loadFromFile());
    EXPECT_EQ(p.getLevelName().text(), "level13.nw");
    // A save that cannot be written says so.
    p.setAccountPath("missing-dir/nobody.json");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(p.saveAccountAtLeave());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("nobody"), std::string::npos);
}

TEST_F(PlayerAccountTest, BareAccountResetsEverythingButColoursFlagsWeaponsAndTables)
{
    PlayerServer& p = account("bare");
    p.setFlag(stridedHash("kept"), "kept");
    // A file with only type and version resets the fields it lacks, but keeps the flag set before
    // the load and the default colours.
    write("accounts/bare.json", R"({"type": "playerProperties", "version": "1.0"})");
    ASSERT_TRUE(p.loadFromFile());
    EXPECT_EQ(p.getLevelName().text(), "");
    EXPECT_EQ(p.getX(), 0.0);
    EXPECT_EQ(p.getDir(), 0u);
    EXPECT_EQ(p.getAniInstance()->getAttribute(names().head).text(), "");
    EXPECT_EQ(p.getAttributeReal(attributeKeys().hearts, 1), 0.0);
    EXPECT_TRUE(p.flagSet(stridedHash("kept")));
    EXPECT_EQ(p.getColor(2), Player::DefaultColors[2]);
}

TEST_F(PlayerAccountTest, WeaponRemovedThisTickIsNotSaved)
{
    PlayerServer& p = account("archer");
    IWeapon* bow = p.addWeapon(HashedString("Bow"));
    ASSERT_NE(bow, nullptr);
    // The weapon entity is removed in the same tick, and the save already leaves it out of the
    // inventory.
    engine->removeEntity(&bow->getWeaponEntity());
    ASSERT_TRUE(p.saveToFile());
    EXPECT_NE(read("accounts/archer.json").find("\"inventory\":\t[]"), std::string::npos);
}
