// The data-only readers for serialized bytes from outside the process: plain values, arrays,
// dicts and maps, nothing that calls code, names a global or a symbol, or loads bytecode.
#pragma once

#include "sgs/lib/DataGraph.h"

#include <string_view>

namespace Brivell::sgs {

enum class DataError : uint8_t { None, Incomplete, BadData };

// Mode 1 (tree records) or mode 2 (value list records) bytes into a checked graph.
[[nodiscard]] DataError readBinaryData(
    std::string_view bytes, int mode, const DataLimits& limits, DataGraph& out);

class ByteReader;

// The payload of a `P` record of type 0-4 (null, bool, int, real, string); other types are bad data.
[[nodiscard]] DataError readPlainPayload(
    ByteReader& in, uint8_t type, const DataLimits& limits, DataNode& node);

// The string a dict key of this plain node becomes, as a normal dict write converts it; false
// for keys a dict refuses.
[[nodiscard]] bool dictKeyText(const DataNode& key, std::string& out);

} // namespace Brivell::sgs
