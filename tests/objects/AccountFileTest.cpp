/*
 * Checks readAccountJson: it reads the account's own file, falls back to the template only when
 * the own file is missing or empty, and keeps a document only when it parses and its type is the
 * string playerProperties. The cases show that the key type is matched regardless of case but its
 * value is not. An own file that fails to parse gives no document and the template is not tried.
 * ownFile reports whether a non-empty own file was found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "objects/AccountFile.h"

using namespace Brivell;

TEST(AccountFile, OwnFileOrTemplateAndTheTypeCheck)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "account-file-test";
    std::filesystem::create_directories(dir);
    const std::string own = (dir / "own.json").string();
    const std::string templ = (dir / "template.json").string();
    struct Case {
        const char* what;
        const char* ownText; // null: no own file
        const char* templateText; // null: no template
        bool parsed;
        bool ownFile;
        const char* level; // "level" of the document read
    };
    const Case cases[] = {
        {"own file", R"({"type":"playerProperties","level":"a"})",
            R"({"type":"playerProperties","level":"t"})", true, true, "a"},
        {"missing own file", nullptr, R"({"type":"playerProperties","level":"t"})", true, false, "t"},
        {"empty own file", "", R"({"type":"playerProperties","level":"t"})", true, false, "t"},
        {"own file that does not parse", "{", R"({"type":"playerProperties","level":"t"})", false, true, ""},
        {"neither", nullptr, nullptr, false, false, ""},
        {"template that does not parse", nullptr, "not json", false, false, ""},
        {"key in capitals", R"({"TYPE":"playerProperties","level":"a"})", nullptr, true, true, "a"},
        {"value differing in case", R"({"type":"PlayerProperties"})", nullptr, false, true, ""},
        {"type not a string", R"({"type":1})", nullptr, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed first so that each case sees only the files it writes.
        std::filesystem::remove(own);
        std::filesystem::remove(templ);
        if (c.ownText)
            std::ofstream(own) << c.ownText;
        if (c.templateText)
            std::ofstream(templ) << c.templateText;
        const AccountJson account = readAccountJson(own, templ);
        EXPECT_EQ(account.ownFile, c.ownFile);
        ASSERT_EQ(account.document.has_value(), c.parsed);
        if (c.parsed) {
            // level is read only from a kept document, which comes from the own file when ownFile
            // is true.
            EXPECT_STREQ(cJSON_GetObjectItem(account.document->root(), "level")->valuestring, c.level);
        }
    }
}
