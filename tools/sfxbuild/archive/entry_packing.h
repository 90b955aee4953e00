// Packing one entry's content: Deflate where that makes it smaller, stored
// otherwise, in bounded memory whatever its size. Shared by the folder
// zipper, the recompressor and the method converter; it never decides which
// entries are packed.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>

#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/common/bytes.h"

// How entries are compressed: folder input always, ZIP input with recompress.
struct PackOptions {
    int level = 12;           // 0 stores; 1-12 Deflate (the zlib build takes 9 for 10-12)
    bool recompress = false;  // ZIP input: encode the entries again
    unsigned threads = 0;     // 0: one per core; the output is the same for any count
    bool quiet = false;       // no progress line
};

// Sets the CRC, sizes, method and data of e from its content: Deflate at
// level when that is smaller, stored otherwise.
void packEntryData(ZipEntry &e, Bytes content, int level);
// Content read in blocks: up to count bytes into into, 0 at its end; it
// throws a BuildError on damage.
typedef std::function<size_t(uint8_t *into, size_t count)> ContentReader;
struct StreamedContent {
    uint32_t crc = 0;
    uint64_t size = 0;        // every byte was read, however many
    std::string spill;        // the content packed, or "" when packing lost
    uint64_t packedSize = 0;
};
// Reads content of any size to its end, its CRC as it goes, in the memory of
// a few blocks. At level 1-12 it is deflated through zlib (at most level 9)
// into a spill file, at level 0 copied there as it is; the spill is kept
// when it ends smaller than below and, deflated, than the content, and the
// packing stops as soon as it cannot. below 0: only the CRC and the size.
// The spill file is removed when sfxbuild ends.
StreamedContent streamContent(const ContentReader &read, int level, uint64_t below);
