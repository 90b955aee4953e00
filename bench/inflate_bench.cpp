// Decodes every deflated entry of a ZIP archive held in memory, with the CRC of
// the output checked, either with our decoder (output leaving the window as it
// does in an extraction, a window at a time with its CRC, into a file that
// discards it), with zlib's inflate in 32 KiB output steps, or (where it is
// installed) with libdeflate's whole-buffer decoder and its CRC. Timed from
// outside as a whole process.
//
//   inflate_bench engine|zlib|libdeflate ARCHIVE.zip [ROUNDS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#ifdef SFX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "bench/zip_entries.h"
#include "bench/zlib_steps.h"
#include "engine/crc32.h"
#include "engine/inflate.h"
#include "engine/session.h"
#include "platform/posix/posix_hooks.h"

namespace {

// The engine's own output path, as in an extraction: the CRC is taken on each
// window as it is written, the last one as far as it is filled. (Memory mode
// would add a copy of every byte into a buffer the size of the entry, which no
// extraction makes.)
uint32_t engineDecode(const ZipEntry &e) {
    session.inputPos = e.data;
    session.inputLeft = (int32_t)e.compressedSize;
    session.compressedLeft = 0;
    session.outputPos = session.outputBuffer;
    session.outputFill = 0;
    session.crc = 0xFFFFFFFFu;
    inflateStream();
    return ~session.crc;
}

#ifdef SFX_HAVE_LIBDEFLATE
uint32_t libdeflateDecode(const ZipEntry &e, uint8_t *target) {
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
    // The archive is mapped, not read, and no buffer is cleared before it is
    // written: reading the archive into a growing vector and clearing buffers
    // cost about as much time as decoding it twice, the same for every
    // decoder, which made them all look alike.
    int fd = open(argv[2], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return 2;
    void *mapped = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) return 2;
    close(fd);
    std::vector<ZipEntry> entries = deflatedEntries((const uint8_t *)mapped, (size_t)st.st_size);
    uint32_t largest = ZLIB_STEP;
    for (const ZipEntry &e : entries) largest = e.size > largest ? e.size : largest;
    uint8_t *target = (uint8_t *)malloc(largest + 16);

    static char messages[SFX_MESSAGE_BUFFER_SIZE];
    RecoveryPoint point;
    session.messageBuffer = messages;
    session.window = (uint8_t *)calloc(1, SFX_WINDOW_ALLOC);
    session.outputBuffer = (uint8_t *)calloc(1, SFX_OUTPUT_ALLOC);
    posixDiscardOutput(true);
    session.outputFile = platformCreateFile("discarded");
    session.recovery = &point;
    if (SFX_SETJMP(point) != 0) {
        fprintf(stderr, "decoder gave up\n");
        return 1;
    }
    buildCrcTable();

    int bad = 0;
    uint64_t bytes = 0;
    for (int r = 0; r < rounds; r++) {
        for (const ZipEntry &e : entries) {
            uint32_t crc;
            if (engine) crc = engineDecode(e);
#ifdef SFX_HAVE_LIBDEFLATE
            else if (libdeflate) crc = libdeflateDecode(e, target);
#endif
            else crc = zlibDecode(e, target);
            bad += crc != e.crc;
            bytes += e.size;
        }
    }
    printf("%zu entries, %llu bytes, %d CRC mismatches\n", entries.size(), (unsigned long long)bytes, bad);
    return bad ? 1 : 0;
}
