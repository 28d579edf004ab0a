/*
 * Encodes and decodes property values in the field shape that PropertyFormats gives each id:
 * width, scale, signedness and shape. Numbers are scaled and truncated into 1-, 2- or 3-byte
 * fields. Text uses the width as the size of its length prefix, and tables always carry a 2-byte
 * length.
 */
#include "objects/PropertyCodec.h"

#include <algorithm>

#include "core/Console.h"
#include "engine/ScriptArithmetic.h"
#include "script/ClientData.h"
#include "script/UserTable.h"

namespace Brivell {

namespace {

constexpr uint32_t TableLengthMax = 0xFFFF;

// Ids above PropertyIdMax read the last format rather than indexing past the table; skipSimple
// rejects such ids itself.
const PropertyFormat& formatOf(uint32_t id) { return PropertyFormats[std::min(id, PropertyIdMax)]; }

} // namespace

int64_t toFieldInteger(double value) { return truncateToScriptInt(value); }

void writeField(ByteBuffer& out, uint32_t width, uint64_t bits)
{
    switch (width) {
    case 1: return out.writeU8(uint32_t(bits & 0xFF));
    case 2: return out.writeU16(uint32_t(bits & 0xFFFF));
    // Every width other than 1 and 2, 0 included, writes 3 bytes.
    default: return out.writeU24(uint32_t(bits & 0xFFFFFF));
    }
}

void writeNumber(ByteBuffer& out, uint32_t id, double value)
{
    const PropertyFormat& format = formatOf(id);
    // With scale 2, the value 3.7 becomes 7.4 and is written as 7; -1 in a 1-byte field is written
    // as 0xFF.
    writeField(out, format.width, uint64_t(toFieldInteger(value * format.scale)));
}

void writeInteger(ByteBuffer& out, uint32_t id, int64_t value)
{
    writeField(out, formatOf(id).width, uint64_t(value) * formatOf(id).scale);
}

int64_t readInteger(ByteBuffer& in, uint32_t id)
{
    const PropertyFormat& format = formatOf(id);
    switch (format.width) {
    // Width 1 is sign-extended by hand: byte 0xFF reads as -1 when signed and 255 when not.
    case 1: return format.isSigned ? int64_t(int8_t(in.readU8())) : int64_t(in.readU8());
    case 2: return format.isSigned ? int64_t(in.readS16()) : int64_t(in.readU16());
    default: return format.isSigned ? int64_t(in.readS24()) : int64_t(in.readU24());
    }
}

// A field of 7 with scale 2 reads back as 3.5.
double readNumber(ByteBuffer& in, uint32_t id) { return double(readInteger(in, id)) / formatOf(id).scale; }

void writeText(ByteBuffer& out, uint32_t id, std::string_view text)
{
    out.writeString(text, formatOf(id).width);
}

std::string readText(ByteBuffer& in, uint32_t id) { return in.readString(formatOf(id).width); }

bool skipSimple(ByteBuffer& in, uint32_t id)
{
    const PropertyFormat& format = formatOf(id);
    // The id is tested directly because formatOf would quietly clamp it.
    if (id > PropertyIdMax || format.shape == PropertyShape::None || format.shape == PropertyShape::Composite)
        return false;
    if (format.shape == PropertyShape::Text)
        (void)in.readString(format.width);
    else
        (void)readInteger(in, id);
    return true;
}

void writeTable(ByteBuffer& out, UserTable* table, sgs_Context* context, uint32_t ownerNetworkId)
{
    std::string bytes;
    if (table)
        table->serialize(bytes, context);
    // The limit is the largest length a u16 prefix can hold.
    if (bytes.size() > TableLengthMax) {
        consoleLine(ConsoleSource::charged(), "Table of entity %u is too large to send (%zu bytes)",
            ownerNetworkId, bytes.size());
        bytes.clear();
    }
    out.writeString(bytes, 2);
}

void skipTable(ByteBuffer& in)
{
    // A length running past the end is cut to the bytes left, so the read position never passes
    // the buffer's end.
    const uint32_t length = std::min<uint32_t>(in.readU16(), in.bytesLeft());
    in.setReadPos(in.readPos() + length);
}

bool readTableDict(ByteBuffer& in, sgs_Context* context)
{
    const std::string bytes = in.readString(2);
    // Length 0, as sent for an absent or oversized table, pushes nothing.
    if (bytes.empty())
        return false;
    if (pushClientData(context, bytes, 2) && sgs_IsDict(sgs_StackItem(context, -1)))
        return true;
    // One item is popped whenever the test fails, so only a true result leaves a value for the
    // caller.
    sgs_Pop(context, 1);
    return false;
}

} // namespace Brivell
