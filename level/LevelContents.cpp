// The level message: what a client receives once per level it is sent.
#include <algorithm>

#include "core/ByteBuffer.h"
#include "core/Console.h"
#include "level/Level.h"
#include "level/LevelContentsClient.h"
#include "level/Overworld.h"
#include "level/Sign.h"
#include "level/Tilemap.h"

namespace Brivell {

namespace {

// The layer count travels in one byte, so at most 255 layers are sent and any others are cut
// without notice.
constexpr uint32_t MaxLayers = 0xFF;
// Sign and record counts travel in two bytes, so each list is cut to its first 65535 entries.
constexpr uint32_t MaxRecords = 0xFFFF;
// The largest body that the message's 24-bit length field can announce.
constexpr uint64_t MaxBody = 0xFFFFFF;

// Bytes that writeString takes for text behind a length field of width bytes: the field plus the
// text, clamped to what the field can count. For example, "abc" with width 1 takes 4.
uint64_t textSize(std::string_view text, int width)
{
    const uint64_t maxLength = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFF;
    return uint64_t(width) + std::min<uint64_t>(text.size(), maxLength);
}

void writeCoordinate(ByteBuffer& out, double value) { out.writeU24(uint32_t(truncateToInt32(value))); }

} // namespace

bool Level::writeContents(LevelContentsClient& client, ByteBuffer& out)
{
    const std::string_view worldName = overworld ? std::string_view(overworld->getName().text()) : "";
    const HashedString& tileset = overworld ? overworld->getTilesetImage() : tilesetImage;
    const uint32_t layerCount = uint32_t(std::min<size_t>(layers.size(), MaxLayers));
    const uint32_t signCount = uint32_t(std::min<size_t>(signs.size(), MaxRecords));
    const uint32_t recordCount = uint32_t(std::min<size_t>(localObjects.size(), MaxRecords));

    // The body's size first: one too large for the message's 24-bit length is never begun.
    uint64_t size = textSize(name.text(), 1) + textSize(worldName, 1) + 12 + textSize(tileset.text(), 1) + 1;
    uint32_t counted = 0;
    // The fixed part above counts 12 bytes for x, y, width and height (three bytes each) and 1
    // byte for the layer count. Both layer loops walk the same unchanged unordered map, so they
    // meet the layers in the same order and stop at the same count.
    for (const auto& [index, layer] : layers) {
        if (counted++ == layerCount)
            break;
        // Each layer is counted as its index byte, 12 bytes, and 4 bytes per tile.
        size += 1 + 12 + 4 * uint64_t(layer->getTiles().size());
    }
    // The two-byte sign count.
    size += 2;
    for (uint32_t i = 0; i < signCount; ++i)
        size += 12 + textSize(signs[i]->text, 3);
    // The two-byte record count.
    size += 2;
    // Each record counts its class name (a single length byte when it has no class), 10 bytes for
    // x and y at three bytes each and width and height at two, and its image.
    for (uint32_t i = 0; i < recordCount; ++i) {
        const LocalObjectRecord& record = localObjects[i];
        const std::string_view className = record.npcClass ? client.getNpcClassName(*record.npcClass) : "";
        size += textSize(className, 1) + 10 + textSize(record.image, 1);
    }
    // The size is checked before anything is written or any class is sent, so a refused level
    // leaves out unchanged and the client gets no class messages for it.
    if (size > MaxBody) {
        consoleLine(ConsoleSource::charged(), "Level %s: its contents (%llu bytes) are too large to send",
            name.c_str(), static_cast<unsigned long long>(size));
        return false;
    }

    // size is at most MaxBody here, so the cast keeps it whole.
    out.reserve(uint32_t(size));
    out.writeString(name.text(), 1);
    out.writeString(worldName, 1);
    writeCoordinate(out, x);
    writeCoordinate(out, y);
    out.writeU24(width);
    out.writeU24(height);
    out.writeString(tileset.text(), 1);
    out.writeU8(layerCount);
    counted = 0;
    for (const auto& [index, layer] : layers) {
        if (counted++ == layerCount)
            break;
        out.writeU8(index);
        layer->write(out);
    }
    out.writeU16(signCount);
    for (uint32_t i = 0; i < signCount; ++i) {
        const Sign& sign = *signs[i];
        writeCoordinate(out, sign.getX());
        writeCoordinate(out, sign.getY());
        out.writeU24(uint32_t(sign.getWidth()));
        out.writeU24(uint32_t(sign.getHeight()));
        out.writeString(sign.text, 3);
    }
    out.writeU16(recordCount);
    for (uint32_t i = 0; i < recordCount; ++i) {
        const LocalObjectRecord& record = localObjects[i];
        if (record.npcClass) {
            // The class is sent before its name is written, as the client interface requires, and
            // only once the contents are known to fit.
            client.sendNpcClass(*record.npcClass);
            const std::string_view className = client.getNpcClassName(*record.npcClass);
            consoleLine(ConsoleSource::charged(), "OBJECT CLASS: %.*s",
                int(std::min<size_t>(className.size(), 0xFF)), className.data());
            out.writeString(className, 1);
        } else {
            // A record without a class gets an empty name, which is the one zero length byte
            // counted above.
            out.writeU8(0);
        }
        writeCoordinate(out, record.x);
        writeCoordinate(out, record.y);
        out.writeU16(record.width);
        out.writeU16(record.height);
        out.writeString(record.image, 1);
        consoleLine(ConsoleSource::charged(), "OBJ X: %f\nOBJ Y: %f\nOBJ W: %i\nOBJ H: %i\nOBJ IMAGE: %s",
            record.x, record.y, int(record.width), int(record.height), record.image.c_str());
    }
    return true;
}

} // namespace Brivell
