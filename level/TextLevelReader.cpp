// The line-based level format "QLEVNW01": keyword lines, three of which open blocks.
#include <string_view>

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

constexpr int64_t BoardTiles = 64; // a text level is 64 x 64 tiles
constexpr int64_t EdgeFar = 1024 - 16; // pixel position of the last row or column

int64_t pixels(const std::string& word) { return int64_t(readInt32(word)) * 16; }

// Lines after lines[at] up to the end word; at is left on the end word (or past the last line).
std::vector<std::string_view> readBlock(
    const std::vector<std::string>& lines, size_t& at, std::string_view end)
{
    std::vector<std::string_view> block;
    for (++at; at < lines.size() && lines[at] != end; ++at)
        block.emplace_back(lines[at]);
    return block;
}

std::string joinLines(const std::vector<std::string_view>& block)
{
    std::string text;
    for (std::string_view line : block) {
        text += line;
        text += '\n';
    }
    return text;
}

// Appends a dict of the key/value pairs on the stack to the array under key in data, making the
// array on first use.
void appendRecord(sgs_Context* C, sgs_Variable data, const char* key, int32_t pairs)
{
    sgs_Variable record;
    sgs_CreateDict(C, &record, pairs * 2);
    sgs_Variable name;
    sgs_InitString(C, &name, key);
    sgs_Variable list = sgs_MakeNull();
    if (!sgs_GetIndex(C, data, name, &list, 1) || !sgs_IsArray(list)) {
        sgs_Release(C, &list);
        sgs_CreateArray(C, &list, 0);
        sgs_SetIndex(C, data, name, list, 1);
    }
    sgs_Release(C, &name);
    sgs_PushVariable(C, record);
    sgs_ArrayPush(C, list, 1);
    sgs_Release(C, &list);
    sgs_Release(C, &record);
}

// key, then real(word) x 16: a position in pixels relative to the level.
void pushPosition(sgs_Context* C, const char* key, const std::string& word)
{
    sgs_PushString(C, key);
    sgs_PushReal(C, readReal(word) * 16);
}

// An empty view may have no data pointer at all, which the engine must not be given.
void pushString(sgs_Context* C, std::string_view text)
{
    sgs_PushStringBuf(C, text.empty() ? "" : text.data(), sgs_SizeVal(text.size()));
}

} // namespace

bool Level::readTextLevel(const std::vector<std::string>& lines)
{
    if (lines.empty() || lines[0] != "QLEVNW01") {
        readFailure = "its first line is not QLEVNW01";
        return false;
    }
    setSize(1024, 1024);
    if (!host)
        return false;
    const HeldTileset tileset(host->getLevelResources(), TextLevelTileset);
    if (!tileset.get()) {
        readFailure = std::string("the tileset ") + TextLevelTileset + " cannot be read";
        return false;
    }
    tilesetImage = HashedString("pics1.png");
    sgs_Context* C = host->getLevelScriptContext();
    sgs_Variable fileData = getFileData();
    const bool hasFileData = C && fileData.type != SGS_VT_NULL;

    std::vector<std::string> w;
    for (size_t i = 1; i < lines.size(); ++i) {
        w.clear();
        splitString(lines[i], " ", w);
        if (w.empty())
            continue;
        const std::string& keyword = w[0];
        if (keyword == "BOARD" && w.size() >= 6) {
            // BOARD x y width layer tiles
            const int64_t index = readInt32(w[4]);
            if (index < 0 || index > MaxLayerIndex)
                continue;
            Tilemap* layer = getOrCreateLayer(uint32_t(index));
            const uint32_t bx = uint32_t(readInt32(w[1]));
            const uint32_t by = uint32_t(readInt32(w[2]));
            const uint32_t count = uint32_t(readInt32(w[3]));
            const std::string& tiles = w[5];
            if (bx >= BoardTiles || by >= BoardTiles || uint64_t(bx) + count > BoardTiles || count == 0
                || 2 * uint64_t(count) > tiles.size())
                continue;
            const int64_t hcount = tileset.get()->getHCount();
            for (uint32_t k = 0; k < count; ++k) {
                const int32_t t = tileCharValue(tiles[2 * k]) * 64 + tileCharValue(tiles[2 * k + 1]);
                // Eight blocks of 16 columns by 32 rows, side by side: t >> 4 picks block and row.
                const int32_t row = (t >> 4) % 32;
                const int32_t column = ((t >> 4) / 32) * 16 + (t & 15);
                const uint32_t type = tileset.typeAt(int64_t(row) * hcount + column);
                layer->setTile(bx + k, by, makeTileValue(uint32_t(column), uint32_t(row), type));
            }
        } else if (keyword == "TILESETIMAGE" && w.size() >= 2) {
            tilesetImage = HashedString(w[1]);
        } else if (keyword == "LINK" && w.size() >= 8) {
            // LINK level x y width height destX destY
            const int64_t lx = pixels(w[2]);
            const int64_t ly = pixels(w[3]);
            const int64_t lw = pixels(w[4]);
            const int64_t lh = pixels(w[5]);
            const bool edge = ((lx == 0 || lx == EdgeFar) && lw == 16 && lh >= 64)
                || ((ly == 0 || ly == EdgeFar) && lh == 16 && lw >= 64);
            if (edge && overworld)
                continue;
            auto link = std::make_unique<LevelLink>(
                x + double(lx), y + double(ly), uint32_t(lw), uint32_t(lh), uint8_t(edge));
            link->destinationLevel = HashedString(w[1]);
            link->destinationX = HashedString(w[6]);
            link->destinationY = HashedString(w[7]);
            addLink(std::move(link));
        } else if (keyword == "CHEST" && w.size() >= 5) {
            // CHEST x y item signIndex
            if (!hasFileData)
                continue;
            const std::string key
                = name.text() + ":" + std::to_string(pixels(w[1])) + ":" + std::to_string(pixels(w[2]));
            sgs_PushStringLit(C, "key");
            pushString(C, key);
            pushPosition(C, "x", w[1]);
            pushPosition(C, "y", w[2]);
            sgs_PushStringLit(C, "item");
            pushString(C, w[3]);
            sgs_PushStringLit(C, "signIndex");
            sgs_PushInt(C, readInt32(w[4]));
            appendRecord(C, fileData, "chests", 5);
        } else if (keyword == "BADDY" && w.size() >= 4) {
            // BADDY x y type, then its verses up to BADDYEND
            const std::vector<std::string_view> verses = readBlock(lines, i, "BADDYEND");
            if (!hasFileData)
                continue;
            pushPosition(C, "x", w[1]);
            pushPosition(C, "y", w[2]);
            sgs_PushStringLit(C, "type");
            pushString(C, w[3]);
            const char* verseKeys[] = {"verse1", "verse2", "verse3"};
            for (size_t v = 0; v < 3; ++v) {
                sgs_PushString(C, verseKeys[v]);
                pushString(C, v < verses.size() ? verses[v] : std::string_view());
            }
            appendRecord(C, fileData, "baddies", 6);
        } else if (keyword == "SIGN" && w.size() >= 3) {
            // SIGN x y, then its text up to SIGNEND
            auto sign = std::make_unique<Sign>(x + double(pixels(w[1])), y + double(pixels(w[2])), 32, 16);
            sign->text = joinLines(readBlock(lines, i, "SIGNEND"));
            // Only blanks and control bytes are cut from the end: bytes from 0x80 belong to letters.
            const size_t last = sign->text.find_last_not_of(
                std::string_view("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                                 "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20",
                    33));
            if (last != std::string::npos)
                sign->text.resize(last + 1);
            addSign(std::move(sign));
        } else if (keyword == "NPC" && w.size() >= 4) {
            // NPC image x y, then its code up to NPCEND
            PendingLevelObject record;
            record.image = w[1] == "-" ? std::string() : w[1];
            record.x = readReal(w[2]) * 16;
            record.y = readReal(w[3]) * 16;
            record.code = joinLines(readBlock(lines, i, "NPCEND"));
            const ImageSize size = getImageSize(host->getLevelResources(), record.image);
            record.width = size.width;
            record.height = size.height;
            if (record.image == "door.gif" || record.image == "door1.gif" || record.image == "door.png")
                record.className = "Door";
            record.hasClassName = !record.className.empty();
            pendingObjects.push_back(std::move(record));
        }
    }
    if (hasFileData)
        sgs_Release(C, &fileData);
    return true;
}

} // namespace Brivell
