// Reading and writing property values in the fields the format table gives them. Every double
// that becomes an integer field goes through one checked conversion, since a plain conversion of
// NaN or of a value beyond the integer range is undefined.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ByteBuffer.h"
#include "objects/NetProperty.h"
#include "sgs/sgscript.h"

namespace Brivell {

class UserTable;

// The integer written for value: truncated toward zero, NaN as 0, clamped to the 64-bit range;
// the field keeps the low bytes, so a negative value is its two's complement.
[[nodiscard]] int64_t toFieldInteger(double value);

// Integer fields of 1, 2 or 3 bytes.
void writeField(ByteBuffer& out, uint32_t width, uint64_t bits);

// A Number id: value x scale through toFieldInteger, in the id's width.
void writeNumber(ByteBuffer& out, uint32_t id, double value);
// A Number id holding an integer already (attribute counts, ids).
void writeInteger(ByteBuffer& out, uint32_t id, int64_t value);
// A Number id, read signed or unsigned as its format says, divided by its scale.
[[nodiscard]] double readNumber(ByteBuffer& in, uint32_t id);
[[nodiscard]] int64_t readInteger(ByteBuffer& in, uint32_t id);

void writeText(ByteBuffer& out, uint32_t id, std::string_view text);
[[nodiscard]] std::string readText(ByteBuffer& in, uint32_t id);

// Consumes a Number or Text value; false for other shapes, which consume nothing.
bool skipSimple(ByteBuffer& in, uint32_t id);

// Properties 57 and 58: a u16 length and the table serialised. A table too large for the length
// goes out as length 0 with one console line: a cut table would be corrupt data for the client.
void writeTable(ByteBuffer& out, UserTable* table, sgs_Context* context, uint32_t ownerNetworkId);
// Steps over the length and the bytes (a length past the end counts as the bytes left). True, with
// the dict pushed on the context's stack, when they are a dict that the data-only reader accepts.
[[nodiscard]] bool readTableDict(ByteBuffer& in, sgs_Context* context);
void skipTable(ByteBuffer& in);

} // namespace Brivell
