// Reading an account file: the account's own file, or the template of new accounts when the own
// file is missing or empty. Applying it to a player is the player's part.
#pragma once

#include <optional>
#include <string>

#include "core/JsonNumber.h"

namespace Brivell {

struct AccountJson {
    // Nothing when the text does not parse or its "type" is not exactly "playerProperties".
    std::optional<JsonDocument> document;
    // The text came from the account's own file: when it is not applied, saving over it would
    // lose the account, so the save at leave is skipped.
    bool ownFile = false;
    // The own file is there but could not be opened (errno; 0 when it could, or is missing): no
    // document, and the account must be neither started afresh nor saved over.
    int ownFileError = 0;
};

[[nodiscard]] AccountJson readAccountJson(const std::string& accountPath, const std::string& templatePath);

} // namespace Brivell
