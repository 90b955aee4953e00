// The ZIP CRC-32 (reflected 0xEDB88320, preset and complemented by callers).
#include "engine/crc32.h"

#include "engine/session.h"

// Sixteen tables let the CRC take sixteen bytes a turn ("slicing"): still one
// table lookup per byte, but the sixteen lookups of a turn do not wait on each
// other, where the plain loop waits on the previous byte's result. Only the
// first four bytes of a turn depend on the CRC so far, so the longer the turn,
// the less of it waits; eight bytes a turn ran at half the speed.
// crcSlices[s][n] is the plain table's entry for n carried on through s more
// zero bytes, which is what a byte s places before the turn's last needs;
// crcSlices[0] is a copy of the plain table, so that one index reaches them
// all. They live outside the session so the cipher and the image check keep
// using session.crcTable alone. Uninitialised data: they cost the stub's file
// nothing.
static uint32_t crcSlices[16][256];

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        session.crcTable[n] = c;
        crcSlices[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = session.crcTable[n];
        for (int s = 1; s < 16; s++) {
            c = (c >> 8) ^ session.crcTable[c & 0xFF];
            crcSlices[s][n] = c;
        }
    }
}

static inline uint32_t littleEndian32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Every output byte passes here. The stub, built for size, keeps the turn's
// loops rolled; built for speed they unroll, which under Wine in 32-bit code
// takes the CRC's time to less than half for some 30 bytes of code.
#if defined(SFX_FREESTANDING)
__attribute__((optimize("O2")))
#endif
void crc32Update(const uint8_t *bytes, uint32_t count) {
    const uint32_t *table = session.crcTable;
    uint32_t crc = session.crc;
    while (count >= 16) {
        // Byte k of the turn (the CRC so far folded into the first four) is
        // 15 - k places before its last.
        uint32_t next = 0;
        for (uint32_t w = 0; w < 16; w += 4) {
            uint32_t word = littleEndian32(bytes + w);
            if (w == 0) word ^= crc;
            for (uint32_t k = 0; k < 4; k++, word >>= 8) next ^= crcSlices[15 - w - k][word & 0xFF];
        }
        crc = next;
        bytes += 16;
        count -= 16;
    }
    while (count--) crc = (crc >> 8) ^ table[(crc ^ *bytes++) & 0xFF];
    session.crc = crc;
}
