// The sample world names no missing file or class: a player of the default account joins, asks for
// every level, and every file those levels, their tilesets, their classes and the account name is
// fetched from the file port; the levels are all reachable by links from the start or lie in a
// world map.
#include <gtest/gtest.h>

#include <cJSON.h>
#include <deque>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/GameClient.h"
#include "tests/e2e/ServerProcess.h"
#include "tests/support/TestClient.h"

using namespace Brivell;
using namespace Brivell::Testing;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Sent on the game connection once for each level file, so that the server loads every level of
// the sample.
constexpr uint8_t EnterLevel = 6;
// Reply kinds of the file port: a whole file and a last chunk both carry eight bytes of
// modification time and end a fetch; not found ends it with nothing.
constexpr uint8_t FileWhole = 0;
constexpr uint8_t FileLastChunk = 3;
constexpr uint8_t FileNotFound = 4;

using Json = std::unique_ptr<cJSON, void (*)(cJSON*)>;

// The unique_ptr holds null when the text does not parse, and then it never calls cJSON_Delete, so
// callers test the Json for truth.
Json parseJson(const std::string& text)
{
    return Json(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
}

// A missing member or one that is not a string both give "", which callers take as naming nothing.
std::string textOf(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

// Drops a trailing carriage return, so files with CRLF endings give the same words, and an end
// marker compared as a whole line still matches.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.empty() || line.back() != '\r' ? line : line.substr(0, line.size() - 1));
    return lines;
}

// Splits on any run of whitespace, so repeated spaces never yield empty words.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The class a level object's code names with "//object" or "//localObject" and a quoted name.
std::string namedClass(const std::string& code)
{
    // rfind with position 0 tests for a prefix. For example, code starting //object "thing" gives
    // thing. The quote search starts at the beginning of the code, and a missing closing quote
    // gives "".
    for (const char* marker : {"//localObject", "//object"}) {
        if (code.rfind(marker, 0) != 0)
            continue;
        const size_t open = code.find('"');
        const size_t close = open == std::string::npos ? open : code.find('"', open + 1);
        return close == std::string::npos ? "" : code.substr(open + 1, close - open - 1);
    }
    return "";
}

// What one level file names: the levels its links lead to, the files clients fetch for it, and
// the classes of its objects.
struct LevelNames {
    std::vector<std::string> links;
    std::vector<std::string> files;
    std::vector<std::string> classes;
};

LevelNames namesOfTextLevel(const std::string& text)
{
    // Every text level also names the default tileset pics1.json and its image, besides any
    // TILESETIMAGE lines.
    LevelNames names {{}, {"pics1.json", "pics1.png"}, {}};
    const std::vector<std::string> lines = linesOf(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> words = wordsOf(lines[i]);
        // Lines with fewer words than each keyword needs (2, 8 or 4) are skipped. An NPC's second
        // word is its image, and "-" means it has none.
        if (words.size() >= 2 && words[0] == "TILESETIMAGE")
            names.files.push_back(words[1]);
        else if (words.size() >= 8 && words[0] == "LINK")
            names.links.push_back(words[1]);
        else if (words.size() >= 4 && words[0] == "NPC") {
            if (words[1] != "-")
                names.files.push_back(words[1]);
            if (words[1] == "door.png" || words[1] == "door.gif" || words[1] == "door1.gif")
                names.classes.push_back("Door");
            // The line after an NPC line may hold the code that names the object's class.
            if (i + 1 < lines.size() && !namedClass(lines[i + 1]).empty())
                names.classes.push_back(namedClass(lines[i + 1]));
        }
    }
    return names;
}

// A JSON level that fails to parse names nothing, so the walk from it finds no links.
LevelNames namesOfJsonLevel(const std::string& text)
{
    LevelNames names;
    const Json level = parseJson(text);
    if (!level)
        return names;
    names.files.push_back(textOf(level.get(), "tileset"));
    const cJSON* item = nullptr;
    // cJSON_ArrayForEach runs zero times when the member is absent.
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(level.get(), "links"))
        names.links.push_back(textOf(item, "nextLevel"));
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(level.get(), "objects"))
    {
        if (!textOf(item, "image").empty())
            names.files.push_back(textOf(item, "image"));
        if (!namedClass(textOf(item, "code")).empty())
            names.classes.push_back(namedClass(textOf(item, "code")));
    }
    return names;
}

// A client of the file port that fetches whole files.
class FileFetcher {
public:
    // Connects to the file port. isConnected shows whether that worked.
    FileFetcher()
        : client(FilePort)
    {
    }

    // The file's bytes; nothing when the server answers "not found" or nothing in time.
    std::optional<std::string> fetch(const std::string& name)
    {
        // Chunks are appended until a whole file or a last chunk arrives. A timeout or a closed
        // connection gives nothing, even when some chunks came.
        client.sendMessages({fileRequest(name)});
        std::string contents;
        while (auto reply = client.receive()) {
            const uint8_t kind = typeOf(*reply);
            if (kind == FileNotFound || reply->size() < 2)
                return std::nullopt;
            // Contents start after byte 1 and the field whose length that byte holds. For example,
            // a value of 4 in a whole-file reply puts the data at 2 + 4 + 8 = 14. A reply shorter
            // than that adds nothing, but the fetch goes on.
            size_t at = 2 + reply->at(1);
            if (kind == FileWhole || kind == FileLastChunk)
                at += 8; // the modification time
            if (at <= reply->size())
                contents.append(reply->begin() + long(at), reply->end());
            if (kind == FileWhole || kind == FileLastChunk)
                return contents;
        }
        return std::nullopt;
    }

    bool isConnected() const { return client.isConnected(); }

private:
    TestClient client;
};

// The files a world map names, and its levels.
void addWorldMap(const std::string& text, std::vector<std::string>& files, std::set<std::string>& levels)
{
    // Names between a LEVELNAMES line and a LEVELNAMESEND line are levels; everything else counts
    // only as a tileset image.
    bool inList = false;
    for (const std::string& line : linesOf(text)) {
        const std::vector<std::string> words = wordsOf(line);
        // Checked before inList, so the end marker is never read as a row of names.
        if (line == "LEVELNAMESEND") {
            inList = false;
        } else if (inList) {
            std::istringstream row(line);
            for (std::string name; std::getline(row, name, ',');) {
                // Trims spaces and quotes from both ends. A piece made only of those becomes empty
                // and is skipped.
                name.erase(0, name.find_first_not_of(" \""));
                name.erase(name.find_last_not_of(" \"") + 1);
                if (!name.empty())
                    levels.insert(name);
            }
        } else if (words.size() >= 2 && words[0] == "TILESETIMAGE") {
            files.push_back(words[1]);
        } else if (!words.empty() && words[0] == "LEVELNAMES") {
            inList = true;
        }
    }
}

// .nw levels are text and .lvl levels are JSON; the walk below picks the parser by this same
// suffix.
bool isLevelFile(const fs::path& path) { return path.extension() == ".nw" || path.extension() == ".lvl"; }

} // namespace

TEST(SampleWorld, NamesNoMissingFileOrClass)
{
    FakeAccountService service;
    auto server = ServerProcess::startInTempDir(SampleWorld,
        [&](const fs::path& dir) {
            writeConfig(dir, R"("accountServiceUrl": ")" + service.baseUrl() + "\"");
        },
        {"sh", "-c", "exec \"$@\" 2>&1", "sh"});
    ASSERT_TRUE(server->isReady()) << server->console().output();
    // The start level and images come from the fixture's defaultAccount.json, read straight from
    // disk.
    auto hero = joinGame("hero", "Hero"); // no account file: the default account
    ASSERT_TRUE(hero) << server->console().output();
    FileFetcher files;
    ASSERT_TRUE(files.isConnected());

    std::ifstream accountFile(SampleWorld / "defaultAccount.json");
    const Json account = parseJson(std::string(std::istreambuf_iterator<char>(accountFile), {}));
    ASSERT_TRUE(account);
    const std::string start = textOf(account.get(), "level");
    std::vector<std::string> wanted;
    for (const char* image : {"head", "body", "sword", "shield"})
        wanted.push_back(textOf(account.get(), image));

    // Every level and world map of the sample: levels reached by links from the start level, and
    // the levels of the world maps.
    std::set<std::string> levelFiles;
    std::set<std::string> inWorldMaps;
    // World maps are fetched by bare file name from the server, so the sample on disk and what is
    // served must agree.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(SampleWorld / "world")) {
        if (isLevelFile(entry.path()))
            levelFiles.insert(entry.path().filename().string());
        if (entry.path().extension() == ".qmap") {
            const auto worldMap = files.fetch(entry.path().filename().string());
            ASSERT_TRUE(worldMap) << entry.path();
            addWorldMap(*worldMap, wanted, inWorldMaps);
        }
    }
    // reached guards the queue, so each level is fetched once even when links form cycles.
    std::set<std::string> reached {start};
    std::deque<std::string> toVisit {start};
    std::set<std::string> classes;
    while (!toVisit.empty()) {
        const std::string name = toVisit.front();
        toVisit.pop_front();
        const auto text = files.fetch(name);
        // A level that is not served ends the test, since its links cannot be followed.
        ASSERT_TRUE(text) << "level " << name << " is not served";
        const LevelNames names = name.ends_with(".lvl") ? namesOfJsonLevel(*text) : namesOfTextLevel(*text);
        wanted.insert(wanted.end(), names.files.begin(), names.files.end());
        classes.insert(names.classes.begin(), names.classes.end());
        for (const std::string& next : names.links)
            if (reached.insert(next).second)
                toVisit.push_back(next);
    }
    for (const std::string& name : levelFiles)
        EXPECT_TRUE(reached.contains(name) || inWorldMaps.contains(name))
            << name << " is reached by no link and lies in no world map";
    // World-map levels are always read as text levels.
    for (const std::string& name : inWorldMaps) {
        const auto text = files.fetch(name);
        ASSERT_TRUE(text) << "level " << name << " of a world map is not served";
        const LevelNames names = namesOfTextLevel(*text);
        wanted.insert(wanted.end(), names.files.begin(), names.files.end());
        classes.insert(names.classes.begin(), names.classes.end());
    }

    // Every level loaded on the server, so that it asks for the classes its objects use.
    for (const std::string& name : levelFiles) {
        ByteBuffer enter(EnterLevel);
        enter.writeString(name, 1);
        hero->client->sendMessages({Bytes(enter.data(), enter.data() + enter.size())});
    }
    (void)receiveQuiet(*hero->client, milliseconds(1000));
    // Reads until half a second passes with no new line. The whole output is then scanned, and 15
    // is the length of the prefix.
    while (server->console().readLine(milliseconds(500))) { }
    std::istringstream console(server->console().output());
    for (std::string line; std::getline(console, line);)
        if (line.rfind("GET NPC CLASS: ", 0) == 0)
            classes.insert(line.substr(15));

    // Each class file, and the image it names.
    for (const std::string& name : classes) {
        // Class files live under npcs/, and each IMAGE line adds the file it names.
        const auto text = files.fetch("npcs/" + name + ".npc");
        ASSERT_TRUE(text) << "class " << name << " has no file";
        for (const std::string& line : linesOf(*text))
            if (const auto words = wordsOf(line); words.size() >= 2 && words[0] == "IMAGE")
                wanted.push_back(words[1]);
    }
    // Each tileset, and its image.
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (!wanted[i].ends_with(".json"))
            continue;
        const auto text = files.fetch(wanted[i]);
        ASSERT_TRUE(text) << "tileset " << wanted[i] << " is not served";
        const Json tileset = parseJson(*text);
        ASSERT_TRUE(tileset) << wanted[i];
        wanted.push_back(textOf(tileset.get(), "defaultImage"));
    }
    // The set fetches each name once, however many places name it.
    for (const std::string& name : std::set<std::string>(wanted.begin(), wanted.end()))
        EXPECT_TRUE(files.fetch(name)) << name << " is named but not served";
    // The server itself logs missing files it was asked for and errors while loading.
    EXPECT_EQ(server->console().output().find("Cannot find file"), std::string::npos);
    EXPECT_EQ(server->console().output().find("Error"), std::string::npos) << server->console().output();
}
