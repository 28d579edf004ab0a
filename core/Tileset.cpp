// Tileset files: {"defaultImage": text, "hcount": n, "vcount": n, "defaultTileTypes": "hex hex ..."},
// keys in any letter case.
#include "core/Tileset.h"

#include <cstdlib>
#include <limits>

#include "core/FileAccess.h"
#include "core/JsonNumber.h"
#include "core/Names.h"
#include "core/TextHelpers.h"

namespace Brivell {

namespace {

// strtol in base 16, limited to the range of a signed 32-bit integer.
uint32_t readTileType(const std::string& piece)
{
    // strtol skips leading blanks, takes a sign and an optional 0x, and stops at the first non-hex
    // character; a piece with no hex digits gives 0. With a 64-bit long, "ffffffff" gives
    // 4294967295, which is why the clamps below are needed.
    long value = std::strtol(piece.c_str(), nullptr, 16);
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        value = std::numeric_limits<int32_t>::min();
    // Negative values wrap through int32_t: "-1" becomes 0xFFFFFFFF, while "ffffffff" was clamped
    // to 0x7FFFFFFF.
    return uint32_t(int32_t(value));
}

} // namespace

std::unique_ptr<Tileset> Tileset::create(HashedString name, const std::string& path)
{
    return parse(std::move(name), FileAccess::getInstance().readFile(path));
}

std::unique_ptr<Tileset> Tileset::parse(HashedString name, std::string_view json)
{
    // The cJSON items read below belong to document, so their strings are copied into the tileset
    // before it goes out of scope.
    std::optional<JsonDocument> document = JsonDocument::parse(json);
    if (!document)
        return nullptr;
    auto tileset = std::make_unique<Tileset>(std::move(name));
    const cJSON* root = document->root();

    const cJSON* image = cJSON_GetObjectItem(root, "defaultImage");
    // A missing key, or one holding another JSON type, leaves the field at its default.
    if (cJSON_IsString(image))
        tileset->defaultImage = image->valuestring;
    const cJSON* h = cJSON_GetObjectItem(root, "hcount");
    if (cJSON_IsNumber(h))
        tileset->hcount = document->number(h).integer;
    const cJSON* v = cJSON_GetObjectItem(root, "vcount");
    if (cJSON_IsNumber(v))
        tileset->vcount = document->number(v).integer;

    const cJSON* types = cJSON_GetObjectItem(root, "defaultTileTypes");
    if (cJSON_IsString(types)) {
        std::vector<std::string> pieces;
        // Runs of spaces leave no empty pieces: "1a  2b" gives two tile types, not three.
        splitString(types->valuestring, " ", pieces);
        tileset->defaultTileTypes.reserve(pieces.size());
        for (const std::string& piece : pieces)
            tileset->defaultTileTypes.push_back(readTileType(piece));
    }
    return tileset;
}

const HashedString& Tileset::getType() const { return names().typeTileset; }

} // namespace Brivell
