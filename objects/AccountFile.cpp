/*
 * Reads an account's JSON from its own file, or from the template when the own file is missing or
 * empty, keeping the parsed document only when its type is playerProperties.
 */
#include "objects/AccountFile.h"

#include <cJSON.h>
#include <cstring>

#include "core/DataStream.h"
#include "core/FileAccess.h"

namespace Brivell {

AccountJson readAccountJson(const std::string& accountPath, const std::string& templatePath)
{
    AccountJson account;
    int openError = 0;
    std::string text = FileAccess::getInstance().readFile(accountPath, openError);
    // Any other open error stops here, before the template is read.
    if (openError != 0 && !isNoSuchFile(openError)) {
        account.ownFileError = openError;
        return account;
    }
    // An empty own file counts as missing.
    account.ownFile = !text.empty();
    if (text.empty())
        text = FileAccess::getInstance().readFile(templatePath);
    account.document = JsonDocument::parse(text);
    if (!account.document)
        return account;
    // The key in any case (the library's member look-up), the value exactly.
    const cJSON* type = cJSON_GetObjectItem(account.document->root(), "type");
    if (!cJSON_IsString(type) || std::strcmp(type->valuestring, "playerProperties") != 0)
        account.document.reset();
    return account;
}

} // namespace Brivell
