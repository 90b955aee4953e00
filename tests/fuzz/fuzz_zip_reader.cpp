// Fuzzes sfxbuild's reader of input archives: the input is a ZIP file made by
// anyone. Whatever the bytes, sfxbuild either refuses them with a BuildError
// or reads, converts and writes an archive; what it writes must read back
// plain (no rebuild note, nothing converted) with the listing it read: the
// same names, methods, CRCs, sizes and bytes, in the same order.
#include <stddef.h>
#include <stdint.h>

#include "tools/sfxbuild/archive/pieces.h"
#include "tools/sfxbuild/archive/zip_writer.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/input/method_converter.h"
#include "tools/sfxbuild/input/zip_reader.h"

namespace {

bool sameListing(const ZipArchive &a, const ZipArchive &b) {
    if (a.entries.size() != b.entries.size() || a.comment != b.comment) return false;
    for (size_t i = 0; i < a.entries.size(); i++) {
        const ZipEntry &x = a.entries[i], &y = b.entries[i];
        if (x.name != y.name || x.method != y.method || x.crc != y.crc || x.compressedSize != y.compressedSize ||
            x.uncompressedSize != y.uncompressedSize || x.flags != y.flags || x.data != y.data ||
            x.externalAttributes != y.externalAttributes || x.centralExtra != y.centralExtra)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes file(data, data + size);
    ZipArchive read;
    try {
        read = readZipArchive(file, "input");
        // Converting holds an entry's content in memory, up to the size its
        // directory claims (the bytes really decoded, refused past the
        // claim): a few hundred bytes may claim gigabytes, which the builder
        // then asks for. That is the builder's memory, not a fault of the
        // reader, and the fuzzer's limit is smaller. (An LZMA stream's own
        // dictionary claim is cut to the content's size before decoding.)
        const uint64_t kMemoryLimit = 64u << 20;
        for (const ZipEntry &e : read.entries) {
            if (e.method == ZIP_METHOD_STORED || e.method == ZIP_METHOD_DEFLATE) continue;
            if (e.uncompressedSize > kMemoryLimit) return 0;
        }
        PackOptions pack;
        pack.level = 1;   // the encoder is not what is fuzzed here
        pack.threads = 1;
        pack.quiet = true;
        convertArchive(read, pack);
    } catch (const BuildError &) {
        return 0;   // a clear refusal
    }
    // Once read, an archive is never refused for its shape: at most for what
    // the writer cannot hold (a finished file over 2 GiB).
    WrittenArchive written;
    try {
        written = writeZipArchive(read, 0);
    } catch (const BuildError &) {
        return 0;
    }
    ZipArchive again = readZipArchive(flattenPieces(written.pieces), "output");
    if (!again.rebuiltBecause.empty() || !sameListing(read, again)) __builtin_trap();
    for (const ZipEntry &e : again.entries)
        if (e.method != ZIP_METHOD_STORED && e.method != ZIP_METHOD_DEFLATE) __builtin_trap();
    return 0;
}
