// The deflated entries of a ZIP archive held in memory, found through its
// central directory, for the decoder benchmarks. The archives are our own
// corpora, made by zip: no field is checked.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

struct ZipEntry {
    const uint8_t *data;
    uint32_t compressedSize, size, crc;
};

inline uint32_t zipLe32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline uint16_t zipLe16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

inline std::vector<ZipEntry> deflatedEntries(const uint8_t *zip, size_t size) {
    std::vector<ZipEntry> entries;
    size_t end = size >= 22 ? size - 22 : 0;
    while (end > 0 && zipLe32(zip + end) != 0x06054b50) end--;
    uint32_t count = zipLe16(zip + end + 10), at = zipLe32(zip + end + 16);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *c = zip + at;
        const uint8_t *l = zip + zipLe32(c + 42);
        if (zipLe16(c + 10) == 8)
            entries.push_back({l + 30 + zipLe16(l + 26) + zipLe16(l + 28), zipLe32(c + 20), zipLe32(c + 24),
                               zipLe32(c + 16)});
        at += 46 + zipLe16(c + 28) + zipLe16(c + 30) + zipLe16(c + 32);
    }
    return entries;
}
