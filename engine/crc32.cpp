// The ZIP CRC-32 (reflected 0xEDB88320, preset and complemented by callers).
#include "engine/crc32.h"

#include "engine/session.h"

// Three more tables let the CRC take four bytes a turn ("slicing by four"):
// still one table lookup per byte, but the four lookups of a turn do not wait
// on each other. The tables live outside the session so the cipher and the
// image check keep using session.crcTable alone. Uninitialised data: they cost
// the stub's file nothing.
static uint32_t crcSlices[3][256];

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        session.crcTable[n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = session.crcTable[n];
        for (int s = 0; s < 3; s++) {
            c = (c >> 8) ^ session.crcTable[c & 0xFF];
            crcSlices[s][n] = c;
        }
    }
}

void crc32Update(const uint8_t *bytes, uint32_t count) {
    const uint32_t *table = session.crcTable;
    uint32_t crc = session.crc;
    while (count >= 4) {
        crc ^= (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
        crc = crcSlices[2][crc & 0xFF] ^ crcSlices[1][(crc >> 8) & 0xFF] ^ crcSlices[0][(crc >> 16) & 0xFF] ^
              table[crc >> 24];
        bytes += 4;
        count -= 4;
    }
    while (count--) crc = (crc >> 8) ^ table[(crc ^ *bytes++) & 0xFF];
    session.crc = crc;
}
