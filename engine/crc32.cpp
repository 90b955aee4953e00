// The ZIP CRC-32 (reflected 0xEDB88320, preset and complemented by callers).
#include "engine/crc32.h"

#include "engine/session.h"

// Seven more tables let the CRC take eight bytes a turn ("slicing by eight"):
// still one table lookup per byte, but the eight lookups of a turn do not wait
// on each other, where the plain loop waits on the previous byte's result.
// crcSlices[s][n] is the plain table's entry for n carried on through s + 1
// more zero bytes, which is what a byte s + 1 places further back needs. The tables
// live outside the session so the cipher and the image check keep using
// session.crcTable alone. Uninitialised data: they cost the stub's file nothing.
static uint32_t crcSlices[7][256];

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        session.crcTable[n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = session.crcTable[n];
        for (int s = 0; s < 7; s++) {
            c = (c >> 8) ^ session.crcTable[c & 0xFF];
            crcSlices[s][n] = c;
        }
    }
}

static inline uint32_t littleEndian32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void crc32Update(const uint8_t *bytes, uint32_t count) {
    const uint32_t *table = session.crcTable;
    uint32_t crc = session.crc;
    while (count >= 8) {
        uint32_t low = crc ^ littleEndian32(bytes);
        uint32_t high = littleEndian32(bytes + 4);
        crc = crcSlices[6][low & 0xFF] ^ crcSlices[5][(low >> 8) & 0xFF] ^ crcSlices[4][(low >> 16) & 0xFF] ^
              crcSlices[3][low >> 24] ^ crcSlices[2][high & 0xFF] ^ crcSlices[1][(high >> 8) & 0xFF] ^
              crcSlices[0][(high >> 16) & 0xFF] ^ table[high >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count--) crc = (crc >> 8) ^ table[(crc ^ *bytes++) & 0xFF];
    session.crc = crc;
}
