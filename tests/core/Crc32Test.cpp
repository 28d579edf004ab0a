/*
 * Compares the CRC-32 table and checksum with known values: the empty input gives 0. A thousand
 * varied bytes must match zlib's crc32.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/Crc32.h"

using namespace Brivell;

TEST(Crc32, MatchesZlib)
{
    const CrcTable table = makeCrcTable();
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(crc32(table, ""), 0u);
    EXPECT_EQ(crc32(table, "123456789"), 0xCBF43926u);
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(char(i * 7));
    EXPECT_EQ(
        crc32(table, bytes), ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}
