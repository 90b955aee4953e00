// The stub's decoder and CRC as the stub builds them (32-bit code, its size
// flags), against zlib's inflate and CRC in 32 KiB output steps, as a Win32
// console program: where the machine runs no i386 Linux programs, this is the
// 32-bit decoder pair that can be had, under Wine. Only the decoder, the CRC
// and the session come from the engine; output leaves the window as in an
// extraction, a window at a time with its CRC, and goes nowhere.
//
//   inflate_bench32.exe engine|zlib ARCHIVE.zip [ROUNDS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "bench/zip_entries.h"
#include "bench/zlib_steps.h"
#include "engine/crc32.h"
#include "engine/inflate.h"
#include "engine/session.h"

// What the decoder needs of the rest of the engine, at its simplest: the
// compressed bytes are all in memory.
int nextByte(uint16_t *byte) {
    int32_t left = session.inputLeft--;
    if (left <= 0) {
        session.inputLeft = 0;
        return 0;
    }
    *byte = *session.inputPos++;
    return 8;
}

void writeWindow(uint32_t count) { crc32Update(session.window, count); }

// Blocks come zeroed, as the platform seam promises.
void *platformAlloc(uint32_t size) { return calloc(1, size); }
void platformFree(void *block) { free(block); }

[[noreturn]] void reportFatal(const char *text) {
    fprintf(stderr, "decoder gave up: %s\n", text);
    exit(1);
}

// No message table here: the decoder's one text comes in English.
const char *messageTextOr(int, const char *english) { return english; }

namespace {

uint32_t engineDecode(const ZipEntry &e) {
    session.inputPos = e.data;
    session.inputLeft = (int32_t)e.compressedSize;
    session.compressedLeft = 0;
    session.crc = 0xFFFFFFFFu;
    inflateStream();
    return ~session.crc;
}


}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: inflate_bench32 engine|zlib ARCHIVE.zip [ROUNDS]\n");
        return 2;
    }
    bool engine = strcmp(argv[1], "engine") == 0;
    int rounds = argc > 3 ? atoi(argv[3]) : 1;
    FILE *file = fopen(argv[2], "rb");
    if (!file) return 2;
    std::vector<uint8_t> zip;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) zip.insert(zip.end(), chunk, chunk + got);
    fclose(file);

    std::vector<ZipEntry> entries = deflatedEntries(zip.data(), zip.size());
    uint8_t *scratch = (uint8_t *)malloc(ZLIB_STEP);
    session.window = (uint8_t *)calloc(1, SFX_WINDOW_ALLOC);
    RecoveryPoint point;
    session.recovery = &point;
    if (SFX_SETJMP(point) != 0) {
        fprintf(stderr, "decoder gave up\n");
        return 1;
    }
    buildCrcTable();

    int bad = 0;
    unsigned long long bytes = 0;
    for (int r = 0; r < rounds; r++) {
        for (const ZipEntry &e : entries) {
            uint32_t crc = engine ? engineDecode(e) : zlibDecode(e, scratch);
            bad += crc != e.crc;
            bytes += e.size;
        }
    }
    printf("%u entries, %llu bytes, %d CRC mismatches\n", (unsigned)entries.size(), bytes, bad);
    return bad ? 1 : 0;
}
