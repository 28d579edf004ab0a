// JSON level documents: size, tileset, tile layers of base-64 tile tokens, signs, links and objects.
// Member names match in any case (the first of a name wins); members of the wrong type count as
// missing.
#include <cJSON.h>
#include <cmath>
#include <limits>
#include <optional>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/JsonNumber.h"
#include "core/TextHelpers.h"
#include "level/ImageSize.h"
#include "level/Level.h"
#include "level/LevelFileSupport.h"
#include "level/LevelHost.h"
#include "level/LevelLink.h"
#include "level/Sign.h"
#include "level/Tilemap.h"

namespace Brivell {

namespace {

// More tiles than this would be allocated for every layer of one file.
constexpr int64_t MaxLevelTiles = 1048576;

std::string stringMember(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) ? std::string(item->valuestring) : std::string();
}

// The integer part, saturated at the 32-bit range.
int32_t intMember(const cJSON* object, const char* name, int32_t missing)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsNumber(item) ? item->valueint : missing;
}

double realMember(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsNumber(item) ? item->valuedouble : 0.0;
}

// The entries of a list: the children of an array, or of an object given in its place.
const cJSON* firstEntry(const cJSON* object, const char* name)
{
    const cJSON* list = cJSON_GetObjectItem(object, name);
    return cJSON_IsArray(list) || cJSON_IsObject(list) ? list->child : nullptr;
}

// Positions of objects are single-precision values; beyond float's range they become infinite.
double toSinglePrecision(double value)
{
    if (std::fabs(value) > double(std::numeric_limits<float>::max()))
        return std::copysign(HUGE_VAL, value);
    return double(float(value));
}

int32_t chunkNumber(const cJSON* chunk, int index)
{
    const cJSON* item = cJSON_GetArrayItem(chunk, index);
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

} // namespace

// Base 64, last character least significant. A character outside the alphabet sets every bit from
// its place up; characters beyond the sixth from the end add nothing.
uint32_t decodeTileToken(std::string_view token)
{
    uint64_t value = 0;
    for (size_t k = 0; k < token.size() && 6 * k < 36; ++k) {
        const int64_t digit = tileCharValue(token[token.size() - 1 - k]);
        value |= uint64_t(digit) << (6 * k);
    }
    return uint32_t(value);
}

bool Level::readJsonLevelText(std::string_view text)
{
    const std::optional<JsonDocument> document = JsonDocument::parse(text);
    if (!document) {
        const TextPlace stop = jsonParseStop(text);
        readFailure = text.empty() ? "its file cannot be read or is empty"
                                   : "not valid JSON, parsing stopped at line " + std::to_string(stop.line)
                + ", column " + std::to_string(stop.column);
        return false;
    }
    const cJSON* root = document->root();
    if (stringMember(root, "type") != "level" || stringMember(root, "version") != "1.0") {
        readFailure = "not a level file (\"type\" must be \"level\" and \"version\" \"1.0\")";
        return false;
    }
    const int64_t hcount = intMember(root, "hcount", 1);
    const int64_t vcount = intMember(root, "vcount", 1);
    if (hcount < 0 || vcount < 0 || hcount > MaxLevelTiles || vcount > MaxLevelTiles
        || hcount * vcount > MaxLevelTiles) {
        consoleLine(ConsoleSource::nobody(),
            "Level %s: %lld x %lld tiles is refused (more than %lld tiles, or a negative count)",
            printable(name.text()).c_str(), static_cast<long long>(hcount), static_cast<long long>(vcount),
            static_cast<long long>(MaxLevelTiles));
        return false;
    }
    setSize(uint32_t(hcount * TILE_SIZE), uint32_t(vcount * TILE_SIZE));

    const std::string tilesetName = stringMember(root, "tileset");
    std::optional<HeldTileset> tileset;
    if (!tilesetName.empty() && host)
        tileset.emplace(host->getLevelResources(), tilesetName);
    const bool typed = tileset && tileset->get();
    tilesetImage
        = HashedString(typed ? tileset->get()->getDefaultImage() : stringMember(root, "tilesetImage"));
    const int64_t tilesetColumns = typed ? tileset->get()->getHCount() : 0;

    std::vector<std::string> tokens;
    for (const cJSON* entry = firstEntry(root, "tileLayers"); entry; entry = entry->next) {
        const int64_t index = intMember(entry, "index", 0);
        const cJSON* chunks = cJSON_GetObjectItem(entry, "chunks");
        if (!chunks || index < 0 || index > MaxLayerIndex)
            continue;
        // A later layer object of the same index wipes the earlier one.
        Tilemap* layer = getOrCreateLayer(uint32_t(index));
        layer->fill(TILE_EMPTY);
        for (const cJSON* chunk = chunks->child; chunk; chunk = chunk->next) {
            const uint32_t column = uint32_t(chunkNumber(chunk, 0));
            const uint32_t row = uint32_t(chunkNumber(chunk, 1));
            const cJSON* tiles = cJSON_GetArrayItem(chunk, 2);
            if (!cJSON_IsString(tiles))
                continue;
            tokens.clear();
            splitString(tiles->valuestring, " ", tokens);
            for (size_t k = 0; k < tokens.size(); ++k) {
                uint32_t value = decodeTileToken(tokens[k]);
                if (typed) {
                    const uint32_t type
                        = tileset->typeAt(int64_t(value & 0x3FF) * tilesetColumns + ((value >> 10) & 0x3FF));
                    value = (value & 0xF00FFFFF) | ((type & 0xFF) << 20);
                }
                // Cells past the layer, however far, are dropped; positions never wrap round.
                if (const uint64_t at = uint64_t(column) + k; at < layer->getWidthTiles())
                    layer->setTile(uint32_t(at), row, value);
            }
        }
    }

    for (const cJSON* entry = firstEntry(root, "signs"); entry; entry = entry->next) {
        auto sign = std::make_unique<Sign>(x + intMember(entry, "x", 0), y + intMember(entry, "y", 0),
            uint32_t(intMember(entry, "width", 0)), uint32_t(intMember(entry, "height", 0)));
        sign->text = stringMember(entry, "text");
        addSign(std::move(sign));
    }

    for (const cJSON* entry = firstEntry(root, "links"); entry; entry = entry->next) {
        auto link = std::make_unique<LevelLink>(x + intMember(entry, "x", 0), y + intMember(entry, "y", 0),
            uint32_t(intMember(entry, "width", 0)), uint32_t(intMember(entry, "height", 0)), 0);
        link->destinationLevel = HashedString(stringMember(entry, "nextLevel"));
        link->destinationX = HashedString(stringMember(entry, "nextX"));
        link->destinationY = HashedString(stringMember(entry, "nextY"));
        addLink(std::move(link));
    }

    for (const cJSON* entry = firstEntry(root, "objects"); entry; entry = entry->next) {
        if (stringMember(entry, "type") != "levelNPCv1")
            continue;
        PendingLevelObject record;
        record.image = stringMember(entry, "image");
        record.code = stringMember(entry, "code");
        record.x = toSinglePrecision(realMember(entry, "x"));
        record.y = toSinglePrecision(realMember(entry, "y"));
        if (host) {
            const ImageSize size = getImageSize(host->getLevelResources(), record.image);
            record.width = size.width;
            record.height = size.height;
        }
        pendingObjects.push_back(std::move(record));
    }
    return true;
}

} // namespace Brivell
