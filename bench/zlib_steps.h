// zlib's side of both decoder benchmarks: every entry inflated in 32 KiB output
// steps, each checksummed as it comes.
#pragma once
#include <string.h>
#include <zlib.h>

#include "bench/zip_entries.h"

// 32 KiB output steps, zlib at its fastest: in 2 KiB steps it takes about 10%
// longer, which flattered our decoder.
static const uInt ZLIB_STEP = 32768;

static inline uint32_t zlibDecode(const ZipEntry &e, uint8_t *scratch) {
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    z.next_in = (Bytef *)e.data;
    z.avail_in = e.compressedSize;
    uLong crc = crc32(0, nullptr, 0);
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = scratch;
        z.avail_out = ZLIB_STEP;
        rc = inflate(&z, Z_NO_FLUSH);
        crc = crc32(crc, scratch, ZLIB_STEP - z.avail_out);
    }
    inflateEnd(&z);
    return (uint32_t)crc;
}

