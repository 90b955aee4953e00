// --recompress: an input archive's entries encoded again by the builder's
// encoder. Encrypted entries are left as they are (their bytes cannot be read
// without the password), and so is any entry the new encoding would not make
// smaller, so the archive never grows.
//
// An entry is read through its content as it streams, checked against what
// the directory lists as it goes, so that a damaged input is refused instead
// of packed again with a fresh, matching CRC, and never held beyond a bound:
// entries up to kWholeLimit are packed whole by the strongest encoder, as
// the folder zipper packs files; larger ones stream through zlib into a
// spill file.
#include "tools/sfxbuild/archive/entry_content.h"
#include "tools/sfxbuild/archive/entry_packing.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/parallel_jobs.h"
#include "tools/sfxbuild/common/progress_line.h"
#include "tools/sfxbuild/input/recompressor.h"

namespace {

const uint64_t kWholeLimit = 64u << 20;

// The content of e in blocks, refused the moment it passes the listed size;
// the caller compares the CRC and the size at the end.
ContentReader checkedContent(const ZipEntry &e, EntryContent &content, uint64_t &decoded) {
    return [&e, &content, &decoded](uint8_t *into, size_t count) {
        size_t got = content.read(into, count);
        if (!content.problem().empty()) throw BuildError("entry \"" + e.name + "\": " + content.problem());
        decoded += got;
        if (decoded > e.uncompressedSize)
            throw BuildError("entry \"" + e.name + "\" holds more than the " + std::to_string(e.uncompressedSize) +
                             " bytes its directory lists");
        return got;
    };
}

void checkContent(const ZipEntry &e, uint64_t size, uint32_t crc) {
    if (size != e.uncompressedSize)
        throw BuildError("entry \"" + e.name + "\" holds " + std::to_string(size) + " bytes, not the " +
                         std::to_string(e.uncompressedSize) + " its directory lists");
    if (crc != e.crc) throw BuildError("entry \"" + e.name + "\" does not match its CRC");
}

void recompressEntry(ZipEntry &e, int level) {
    EntryContent content(e);
    uint64_t decoded = 0;
    ContentReader read = checkedContent(e, content, decoded);
    if (e.uncompressedSize <= kWholeLimit) {
        Bytes whole((size_t)e.uncompressedSize + 1);
        size_t got = 0;
        while (size_t more = read(whole.data() + got, whole.size() - got)) got += more;
        whole.resize(got);
        ZipEntry packed = e;
        packEntryData(packed, std::move(whole), level);
        checkContent(e, got, packed.crc);
        if (packed.compressedSize < e.compressedSize) {
            e.method = packed.method;
            e.data = std::move(packed.data);
            e.dataFile.clear();
            e.compressedSize = packed.compressedSize;
            if (e.versionNeeded < packed.versionNeeded) e.versionNeeded = packed.versionNeeded;
        }
        return;
    }
    StreamedContent streamed = streamContent(read, level, e.compressedSize);
    checkContent(e, streamed.size, streamed.crc);
    if (streamed.spill.empty()) return;
    e.method = level > 0 ? ZIP_METHOD_DEFLATE : ZIP_METHOD_STORED;
    if (e.versionNeeded < 20 && level > 0) e.versionNeeded = 20;
    e.data.clear();
    e.dataFile = streamed.spill;
    e.dataOffset = 0;
    e.compressedSize = streamed.packedSize;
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
            recompressEntry(e, pack.level);
            progress.add(1, e.uncompressedSize);
        },
        [&] { progress.show(); });
    progress.finish();
}
