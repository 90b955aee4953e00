// --recompress: an input archive's entries encoded again by the builder's
// encoder. Encrypted entries are left as they are (their bytes cannot be read
// without the password), and so is any entry the new encoding would not make
// smaller, so the archive never grows.
#include <string.h>
#include <zlib.h>

#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/parallel_jobs.h"
#include "tools/sfxbuild/progress_line.h"
#include "tools/sfxbuild/zip_archive.h"

namespace {

// The entry's content, checked against its CRC so that a damaged input is
// refused instead of packed again with a fresh, matching CRC.
Bytes contentOf(const ZipEntry &e) {
    Bytes content;
    Bytes data = loadEntryData(e);
    if (e.method == ZIP_METHOD_STORED) {
        content = std::move(data);
    } else {
        // Deflate's densest code gives at most 1032 bytes for each byte of
        // stream (a 258-byte match in two bits): a claim beyond that is damage,
        // refused before it costs the memory it asks for.
        if (e.uncompressedSize > (uint64_t)data.size() * 1032)
            throw BuildError("entry \"" + e.name + "\" claims " + std::to_string(e.uncompressedSize) +
                             " bytes, more than its " + std::to_string(data.size()) +
                             " bytes of Deflate data can hold");
        content.resize(e.uncompressedSize);
        z_stream z;
        memset(&z, 0, sizeof z);
        if (inflateInit2(&z, -15) != Z_OK) throw BuildError("out of memory");
        z.next_in = data.data();
        z.avail_in = (uInt)data.size();
        z.next_out = content.data();
        z.avail_out = (uInt)content.size();
        int status = inflate(&z, Z_FINISH);
        bool whole = status == Z_STREAM_END && z.total_out == content.size();
        inflateEnd(&z);
        if (!whole) throw BuildError("entry \"" + e.name + "\" holds damaged Deflate data");
    }
    if ((uint32_t)crc32(0, content.data(), (uInt)content.size()) != e.crc)
        throw BuildError("entry \"" + e.name + "\" does not match its CRC");
    return content;
}

}  // namespace

void recompressArchive(ZipArchive &archive, const PackOptions &pack) {
    std::vector<size_t> chosen;
    uint64_t total = 0;
    for (size_t i = 0; i < archive.entries.size(); i++) {
        const ZipEntry &e = archive.entries[i];
        if (e.flags & ZIP_FLAG_ENCRYPTED || e.uncompressedSize == 0) continue;
        chosen.push_back(i);
        total += e.uncompressedSize;
    }
    ProgressLine progress("recompressing", chosen.size(), total, pack.quiet);
    runJobs(
        chosen.size(), pack.threads,
        [&](size_t n) {
            ZipEntry &e = archive.entries[chosen[n]];
            ZipEntry packed = e;
            packEntryData(packed, contentOf(e), pack.level);
            if (packed.compressedSize < e.compressedSize) {
                e.method = packed.method;
                e.data = std::move(packed.data);
                e.dataFile.clear();
                e.compressedSize = packed.compressedSize;
                if (e.versionNeeded < packed.versionNeeded) e.versionNeeded = packed.versionNeeded;
            }
            progress.add(1, e.uncompressedSize);
        },
        [&] { progress.show(); });
    progress.finish();
}
