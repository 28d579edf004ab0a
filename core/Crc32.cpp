/*
 * makeCrcTable runs the eight shift-and-xor steps of the reflected polynomial for each byte value
 * once, so crc32 needs one table lookup per byte, starting from all ones and inverting at the end.
 */
#include "core/Crc32.h"

namespace Brivell {

CrcTable makeCrcTable()
{
    CrcTable table {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

uint32_t crc32(const CrcTable& table, std::string_view bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ uint8_t(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace Brivell
