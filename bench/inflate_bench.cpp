// Decodes every deflated entry of a ZIP archive held in memory, with the CRC of
// the output checked, either with our decoder (memory mode), with zlib's
// inflate in 2 KiB output steps, or (where it is installed) with libdeflate's
// whole-buffer decoder and its CRC. Timed from outside as a whole process.
//
//   inflate_bench engine|zlib|libdeflate ARCHIVE.zip [ROUNDS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#ifdef SFX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "engine/crc32.h"
#include "engine/inflate.h"
#include "engine/session.h"

namespace {

struct Entry {
    const uint8_t *data;
    uint32_t compressedSize, size, crc;
};

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

std::vector<Entry> deflatedEntries(const std::vector<uint8_t> &zip) {
    std::vector<Entry> entries;
    size_t end = zip.size() >= 22 ? zip.size() - 22 : 0;
    while (end > 0 && le32(&zip[end]) != 0x06054b50) end--;
    uint32_t count = le16(&zip[end + 10]), at = le32(&zip[end + 16]);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *c = &zip[at];
        uint32_t local = le32(c + 42);
        const uint8_t *l = &zip[local];
        if (le16(c + 10) == 8)
            entries.push_back({l + 30 + le16(l + 26) + le16(l + 28), le32(c + 20), le32(c + 24), le32(c + 16)});
        at += 46 + le16(c + 28) + le16(c + 30) + le16(c + 32);
    }
    return entries;
}

uint32_t engineDecode(const Entry &e, uint8_t *target) {
    session.memoryMode = 1;
    session.inputPos = e.data;
    session.inputLeft = (int32_t)e.compressedSize;
    session.outputPos = target;
    session.outputLimit = target + e.size;
    session.outputFill = 0;
    inflateStream();
    session.memoryMode = 0;
    session.crc = 0xFFFFFFFFu;
    crc32Update(target, e.size);
    return ~session.crc;
}

uint32_t zlibDecode(const Entry &e, uint8_t *scratch) {
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    z.next_in = (Bytef *)e.data;
    z.avail_in = e.compressedSize;
    uLong crc = crc32(0, nullptr, 0);
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = scratch;
        z.avail_out = 2048;
        rc = inflate(&z, Z_NO_FLUSH);
        crc = crc32(crc, scratch, 2048 - z.avail_out);
    }
    inflateEnd(&z);
    return (uint32_t)crc;
}

#ifdef SFX_HAVE_LIBDEFLATE
uint32_t libdeflateDecode(const Entry &e, uint8_t *target) {
    static libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    size_t produced = 0;
    if (libdeflate_deflate_decompress(decompressor, e.data, e.compressedSize, target, e.size, &produced) !=
        LIBDEFLATE_SUCCESS)
        return 0;
    return libdeflate_crc32(0, target, produced);
}
#endif

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: inflate_bench engine|zlib|libdeflate ARCHIVE.zip [ROUNDS]\n");
        return 2;
    }
    bool engine = strcmp(argv[1], "engine") == 0;
    bool libdeflate = strcmp(argv[1], "libdeflate") == 0;
#ifndef SFX_HAVE_LIBDEFLATE
    if (libdeflate) {
        fprintf(stderr, "built without libdeflate\n");
        return 2;
    }
#endif
    int rounds = argc > 3 ? atoi(argv[3]) : 1;
    FILE *f = fopen(argv[2], "rb");
    if (!f) return 2;
    std::vector<uint8_t> zip;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) zip.insert(zip.end(), chunk, chunk + n);
    fclose(f);

    std::vector<Entry> entries = deflatedEntries(zip);
    uint32_t largest = 2048;
    for (const Entry &e : entries) largest = e.size > largest ? e.size : largest;
    std::vector<uint8_t> target(largest + 16);

    static char messages[SFX_MESSAGE_BUFFER_SIZE];
    RecoveryPoint point;
    session.messageBuffer = messages;
    session.window = (uint8_t *)calloc(1, SFX_WINDOW_ALLOC);
    session.recovery = &point;
    if (SFX_SETJMP(point) != 0) {
        fprintf(stderr, "decoder gave up\n");
        return 1;
    }
    buildCrcTable();

    int bad = 0;
    uint64_t bytes = 0;
    for (int r = 0; r < rounds; r++) {
        for (const Entry &e : entries) {
            uint32_t crc;
            if (engine) crc = engineDecode(e, target.data());
#ifdef SFX_HAVE_LIBDEFLATE
            else if (libdeflate) crc = libdeflateDecode(e, target.data());
#endif
            else crc = zlibDecode(e, target.data());
            bad += crc != e.crc;
            bytes += e.size;
        }
    }
    printf("%zu entries, %llu bytes, %d CRC mismatches\n", entries.size(), (unsigned long long)bytes, bad);
    return bad ? 1 : 0;
}
