// The content of a ZIP input's entries tested before any of it is copied: an
// input with an entry that fails is refused, naming it; no entry is mended.
//
// Every stored and Deflate entry of a ZIP input is decoded before anything of
// it is copied, as unzip -t decodes it: the content must be exactly as long
// as the directory lists, a Deflate stream must end exactly where the entry's
// packed bytes do, and the CRC-32 of the content must be the one listed. The
// stub stops at the first entry that fails such a test, after writing those
// before it; an input that fails one is refused here, where that costs
// nothing, naming the entry and what disagrees.
//
// Entries under traditional encryption cannot be decoded without the
// password, which the builder never has: each is named in a note and copied
// as it is. Entries in other methods are checked as they are converted
// (method_converter.cpp).
//
// Speed: entries up to kWholeLimit are inflated whole by libdeflate where the
// build has it (two to three times zlib's speed); larger ones, and any entry
// libdeflate finds fault with, are streamed through zlib, which also gives the
// words for the fault. Memory stays at a few blocks per thread, whatever the
// entries hold or claim. Entries are checked on the build's threads; the
// fault reported is always that of the first failing entry in the directory,
// whatever the threads do.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <memory>

#ifdef SFX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "tools/sfxbuild/archive/entry_content.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/parallel_jobs.h"
#include "tools/sfxbuild/common/progress_line.h"
#include "tools/sfxbuild/input/entry_check.h"

namespace {

const uint64_t kWholeLimit = 64u << 20;   // as the folder zipper reads files whole
const size_t kBlock = 1 << 20;
// Content beyond the listed size is still counted, to name its true size,
// but no further than this: a Deflate stream can decode to 1,032 times its
// length, and a forged size is not worth an hour of inflating.
const uint64_t kCountBeyondListed = 1ull << 30;

std::string hex32(uint32_t value) {
    char text[9];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

// What disagrees once the content is known, or "".
std::string verdict(const ZipEntry &e, uint64_t decoded, bool more, uint64_t packedUsed, uint32_t crc) {
    if (more)
        return "its data decodes to more than " + std::to_string(decoded) + " bytes, the archive lists " +
               std::to_string(e.uncompressedSize);
    if (decoded != e.uncompressedSize)
        return "its data decodes to " + std::to_string(decoded) + " bytes, the archive lists " +
               std::to_string(e.uncompressedSize);
    if (packedUsed != e.compressedSize)
        return "its Deflate stream ends after " + std::to_string(packedUsed) + " bytes, the archive lists " +
               std::to_string(e.compressedSize) + " packed";
    if (crc != e.crc) return "its CRC-32 is " + hex32(crc) + ", the archive lists " + hex32(e.crc);
    return "";
}

std::string streamedVerdict(const ZipEntry &e) {
    if (e.method == ZIP_METHOD_STORED && e.compressedSize != e.uncompressedSize)
        return "its stored data holds " + std::to_string(e.compressedSize) + " bytes, the archive lists " +
               std::to_string(e.uncompressedSize);
    EntryContent content(e);
    // A small entry gets a small block (content beyond it takes more reads).
    size_t size = (size_t)std::min<uint64_t>(kBlock, std::max(e.compressedSize, e.uncompressedSize) + 1);
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    uint64_t decoded = 0;
    uint32_t crc = 0;
    bool more = false;
    while (size_t got = content.read(block.get(), size)) {
        crc = updateCrc32(crc, block.get(), got);
        decoded += got;
        if (decoded > e.uncompressedSize + kCountBeyondListed) {
            more = true;
            break;
        }
    }
    if (!content.problem().empty()) return content.problem();
    return verdict(e, decoded, more, content.packedUsed(), crc);
}

#ifdef SFX_HAVE_LIBDEFLATE
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// The verdict of libdeflate for an entry small enough to hold, or false
// when it needs the streaming check: too large, longer than listed or
// damaged (whose exact size or fault zlib then names).
bool wholeVerdict(const ZipEntry &e, std::string &found) {
    if (e.method != ZIP_METHOD_DEFLATE || e.compressedSize > kWholeLimit || e.uncompressedSize > kWholeLimit)
        return false;
    // Kept by each thread for the next entry: fresh buffers of this size
    // come from the system each time, and the page faults of filling them
    // cost more than the inflating.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor;
    thread_local Bytes packed, content;
    if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
    if (!decompressor) return false;
    if (packed.size() < e.compressedSize + 1) packed.resize((size_t)e.compressedSize + 1);
    if (content.size() < e.uncompressedSize + 1) content.resize((size_t)e.uncompressedSize + 1);
    EntryBytes bytes(e);
    for (size_t at = 0; at < e.compressedSize;) at += bytes.read(packed.data() + at, (size_t)e.compressedSize - at);
    size_t used = 0, decoded = 0;
    if (libdeflate_deflate_decompress_ex(decompressor.get(), packed.data(), (size_t)e.compressedSize, content.data(),
                                         (size_t)e.uncompressedSize, &used, &decoded) != LIBDEFLATE_SUCCESS)
        return false;
    found = verdict(e, decoded, false, used, updateCrc32(0, content.data(), decoded));
    return true;
}
#endif

std::string entryVerdict(const ZipEntry &e) {
    std::string found;
#ifdef SFX_HAVE_LIBDEFLATE
    if (wholeVerdict(e, found)) return found;
#endif
    return streamedVerdict(e);
}

}  // namespace

void checkArchiveData(const ZipArchive &archive, const std::string &label, const PackOptions &pack) {
    std::vector<size_t> chosen;
    uint64_t total = 0;
    for (size_t i = 0; i < archive.entries.size(); i++) {
        const ZipEntry &e = archive.entries[i];
        if (e.method != ZIP_METHOD_STORED && e.method != ZIP_METHOD_DEFLATE) continue;
        if (e.flags & ZIP_FLAG_ENCRYPTED) {
            fprintf(stderr, "sfxbuild: \"%s\" is encrypted: its data is copied without a check\n", e.name.c_str());
            continue;
        }
        chosen.push_back(i);
        total += e.compressedSize;
    }
    std::vector<std::string> found(chosen.size());
    std::atomic<size_t> firstFailed(chosen.size());
    ProgressLine progress("checking", chosen.size(), total, pack.quiet);
    runJobs(
        chosen.size(), pack.threads,
        [&](size_t n) {
            // An entry behind one that failed need not be checked: the
            // failure reported is the first in the directory's order.
            if (n > firstFailed) return;
            const ZipEntry &e = archive.entries[chosen[n]];
            found[n] = entryVerdict(e);
            if (!found[n].empty())
                for (size_t seen = firstFailed; n < seen && !firstFailed.compare_exchange_weak(seen, n);) {
                }
            progress.add(1, e.compressedSize);
        },
        [&] { progress.show(); });
    progress.finish();
    if (firstFailed < chosen.size())
        throw BuildError(label + ": \"" + archive.entries[chosen[firstFailed]].name + "\" fails its check: " +
                         found[firstFailed]);
}
