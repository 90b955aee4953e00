// The CRC against zlib's, over lengths and starting alignments that reach
// every path of the update: the folded run where the processor has one, the
// sixteen-byte turns and the byte loop, and runs handed over in pieces.
#include <stdint.h>
#include <zlib.h>

#include <vector>

#include "engine/crc32.h"
#include "engine/session.h"
#include "gtest/gtest.h"

namespace {

uint32_t engineCrc(const uint8_t *bytes, uint32_t count, uint32_t piece) {
    session.crc = 0xFFFFFFFFu;
    for (uint32_t at = 0; at < count; at += piece) crc32Update(bytes + at, count - at < piece ? count - at : piece);
    return ~session.crc;
}

TEST(Crc32, MatchesZlibForEveryLengthAndAlignment) {
    buildCrcTable();
    std::vector<uint8_t> data(70000 + 16);
    uint32_t seed = 12345;
    for (uint8_t &b : data) b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
    for (uint32_t start = 0; start < 16; start++) {
        for (uint32_t count : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 200u, 255u, 1000u,
                               32768u, 70000u}) {
            const uint8_t *bytes = data.data() + start;
            uint32_t expected = (uint32_t)crc32(0, bytes, count);
            EXPECT_EQ(expected, engineCrc(bytes, count, count ? count : 1)) << start << "+" << count;
            EXPECT_EQ(expected, engineCrc(bytes, count, 100)) << start << "+" << count << " in pieces";
        }
    }
}

}  // namespace
