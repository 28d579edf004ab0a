// docs/scripting.md lists every member of the script types "Player", "Npc" and "Level" in tables;
// this keeps those tables and the registered member tables one: every listed name is a member of
// each type its table names, each type has no member beyond those listed, and what the tables call
// a method reads as a native function on a live object while what they call a property does not.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/HashedString.h"
#include "level/Level.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"
#include "tests/objects/ScriptMembersFixture.h"

using namespace Brivell;

namespace {

enum class TypeName { Player, Npc, Level };

struct DocumentedMember {
    std::string name;
    bool method;
    int line;
};

// The types a subsection of the members section is about, by its heading.
const std::map<std::string, std::vector<TypeName>> TypesByHeading = {
    {"Players and NPCs", {TypeName::Player, TypeName::Npc}},
    {"Players", {TypeName::Player}},
    {"NPCs", {TypeName::Npc}},
    {"Levels", {TypeName::Level}},
};

std::vector<std::string> cellsOf(const std::string& row)
{
    std::vector<std::string> cells;
    std::stringstream in(row.substr(1));
    std::string cell;
    while (std::getline(in, cell, '|'))
        cells.push_back(cell);
    return cells;
}

// The rows of the tables under "## Members of players, NPCs and levels", by type. A row's first cell
// holds one or more names in backticks (a method's with its arguments), its second cell the kind:
// "method", "read-only" or "read-write". Anything the reader cannot place fails the test.
std::map<TypeName, std::vector<DocumentedMember>> readDocumentedMembers()
{
    std::ifstream file(BRIVELL_SOURCE_DIR "/docs/scripting.md");
    EXPECT_TRUE(file) << "docs/scripting.md cannot be read";
    std::map<TypeName, std::vector<DocumentedMember>> members;
    const std::regex name("`([A-Za-z_][A-Za-z0-9_]*)");
    bool inSection = false;
    const std::vector<TypeName>* types = nullptr;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.starts_with("## ")) {
            inSection = line == "## Members of players, NPCs and levels";
            types = nullptr;
            continue;
        }
        if (!inSection)
            continue;
        if (line.starts_with("### ")) {
            const auto it = TypesByHeading.find(line.substr(4));
            EXPECT_NE(it, TypesByHeading.end()) << "line " << number << ": a heading of no known type";
            types = it == TypesByHeading.end() ? nullptr : &it->second;
            continue;
        }
        if (!line.starts_with("| `"))
            continue;
        const std::vector<std::string> cells = cellsOf(line);
        EXPECT_TRUE(types) << "line " << number << ": a member row under no type's heading";
        if (!types || cells.size() < 2)
            continue;
        const std::string kind = std::regex_replace(cells[1], std::regex("^ +| +$"), "");
        EXPECT_TRUE(kind == "method" || kind == "read-only" || kind == "read-write")
            << "line " << number << ": kind \"" << kind << "\"";
        const std::string& names = cells[0];
        for (auto it = std::sregex_iterator(names.begin(), names.end(), name); it != std::sregex_iterator();
             ++it)
            for (TypeName type : *types)
                members[type].push_back({(*it)[1], kind == "method", number});
    }
    return members;
}

class DocumentedMembers : public ScriptMembersFixture<> {
protected:
    DocumentedMembers()
        : level(host.addLevel("field"))
        , npc(addNpc(level, 48, 64))
        , player(adopt(new StillPlayer(100, 100)))
        , engineLevel(*engine.createLevel(HashedString("engine-made")))
    {
        level.setSize(256, 256);
        level.setState(LEVEL_STATE_READY);
    }

    const ScriptMemberTable& tableOf(TypeName type)
    {
        MemberScriptTypes& types = engine.getScriptTypes();
        return type == TypeName::Player ? types.player.members()
            : type == TypeName::Npc     ? types.npc.members()
                                        : types.level.members();
    }

    sgs_Variable objectOf(TypeName type)
    {
        return type == TypeName::Player ? player.getScriptObject()
            : type == TypeName::Npc     ? npc.getScriptObject()
                                        : engineLevel.getScriptObject();
    }

    // What a script reading the member from a live object of the type gets: a native function for
    // a method.
    bool readsAsMethod(TypeName type, const std::string& member)
    {
        sgs_Context* C = engine.getScriptEngine();
        sgs_Variable key;
        sgs_InitStringBuf(C, &key, member.data(), sgs_SizeVal(member.size()));
        sgs_Variable value = sgs_MakeNull();
        (void)sgs_GetIndex(C, objectOf(type), key, &value, 1);
        const bool method = value.type == SGS_VT_CFUNC;
        sgs_Release(C, &value);
        sgs_Release(C, &key);
        return method;
    }

    Level& level;
    ScriptableLevelObject& npc;
    StillPlayer& player;
    Level& engineLevel; // of the engine's own Level type, as levels scripts see
};

TEST_F(DocumentedMembers, TablesListEveryMemberOfEachTypeAndNothingElse)
{
    const std::map<TypeName, std::vector<DocumentedMember>> documented = readDocumentedMembers();
    const std::map<TypeName, const char*> typeNames
        = {{TypeName::Player, "Player"}, {TypeName::Npc, "Npc"}, {TypeName::Level, "Level"}};
    for (const auto& [type, typeName] : typeNames) {
        SCOPED_TRACE(typeName);
        const auto it = documented.find(type);
        ASSERT_NE(it, documented.end()) << "no table lists members of this type";
        const ScriptMemberTable& table = tableOf(type);
        std::set<std::string> names;
        for (const DocumentedMember& member : it->second) {
            SCOPED_TRACE("docs/scripting.md line " + std::to_string(member.line) + ": " + member.name);
            names.insert(member.name);
            EXPECT_NE(table.find(stridedHash(member.name)), nullptr) << "listed, but no member of the type";
            EXPECT_EQ(readsAsMethod(type, member.name), member.method)
                << (member.method ? "listed as a method, reads as a value"
                                  : "listed as a property, reads as a method");
        }
        // The table holds each name once, by its hash: as many members as listed names means none
        // is missing from the docs.
        EXPECT_EQ(table.size(), names.size()) << "registered members without a row in docs/scripting.md";
    }
}

} // namespace
