// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320), with its table made once by the
// engine; it checksums the compiled client script that clients cache.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Brivell {

using CrcTable = std::array<uint32_t, 256>;

[[nodiscard]] CrcTable makeCrcTable();
[[nodiscard]] uint32_t crc32(const CrcTable& table, std::string_view bytes);

} // namespace Brivell
