// The ZIP CRC-32 (reflected 0xEDB88320, preset and complemented by callers).
#include "engine/crc32.h"

#include "engine/session.h"

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        session.crcTable[n] = c;
    }
}

void crc32Update(const uint8_t *bytes, uint32_t count) {
    const uint32_t *table = session.crcTable;
    uint32_t crc = session.crc;
    // Four bytes per turn only to save loop overhead; still one lookup a byte.
    while (count >= 4) {
        crc = (crc >> 8) ^ table[(crc ^ bytes[0]) & 0xFF];
        crc = (crc >> 8) ^ table[(crc ^ bytes[1]) & 0xFF];
        crc = (crc >> 8) ^ table[(crc ^ bytes[2]) & 0xFF];
        crc = (crc >> 8) ^ table[(crc ^ bytes[3]) & 0xFF];
        bytes += 4;
        count -= 4;
    }
    while (count--) crc = (crc >> 8) ^ table[(crc ^ *bytes++) & 0xFF];
    session.crc = crc;
}
