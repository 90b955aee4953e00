// Entries in methods the stub cannot unzip (bzip2, LZMA, xz, Zstandard,
// PPMd) are decoded here, checked against their CRC and packed again with the
// builder's Deflate encoder; stored and Deflate entries are never touched.
//
// The decoder is libarchive's, because it is one well-kept library that reads
// every one of these methods, PPMd among them, for which no other decoding
// library is packaged. Its ZIP reader has its own idea of an archive (it
// walks local records, trusts them for sizes, guesses at descriptors), so it
// is never shown the input: each entry is handed to it as an archive of its
// own, written here from the directory's values around exactly the bytes the
// directory points at. The entry's name and extras stay out of that archive,
// so nothing in them can steer the decoder.
//
// Where the build has no libarchive (sfxbuild.exe: there is no mingw build of
// it), such entries are refused with a text that says what to do instead.
#include <zlib.h>

#include <algorithm>

#ifdef SFX_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/parallel_jobs.h"
#include "tools/sfxbuild/progress_line.h"
#include "tools/sfxbuild/zip_archive.h"

namespace {

const uint16_t kMethodBzip2 = 12, kMethodLzma = 14, kMethodZstandard = 93, kMethodXz = 95, kMethodPpmd = 98;

// The methods converted, by their names in the application note.
const char *convertedMethodName(uint16_t method) {
    switch (method) {
    case kMethodBzip2: return "bzip2";
    case kMethodLzma: return "LZMA";
    case kMethodZstandard: return "Zstandard";
    case kMethodXz: return "xz";
    case kMethodPpmd: return "PPMd";
    default: return nullptr;
    }
}

std::string methodText(uint16_t method) {
    static const struct {
        uint16_t method;
        const char *name;
    } kOthers[] = {{1, "Shrink"},  {2, "Reduce"},  {3, "Reduce"},     {4, "Reduce"}, {5, "Reduce"},
                   {6, "Implode"}, {9, "Deflate64"}, {10, "PKWARE DCL Implode"}, {18, "TERSE"}, {19, "LZ77"},
                   {96, "JPEG"},   {97, "WavPack"}};
    const char *name = convertedMethodName(method);
    for (const auto &other : kOthers)
        if (other.method == method) name = other.name;
    return std::to_string(method) + (name ? std::string(" (") + name + ")" : std::string());
}

bool canConvert() {
#ifdef SFX_HAVE_LIBARCHIVE
    return true;
#else
    return false;
#endif
}

#ifdef SFX_HAVE_LIBARCHIVE
// The entry as an archive of one record: a local header with the
// directory's CRC and sizes (no descriptor, no name of the input's, no
// extras), its data, and a directory that says the same.
Bytes soleEntryArchive(const ZipEntry &e) {
    ZipEntry alone;
    alone.name = "entry";
    alone.versionNeeded = e.versionNeeded;
    alone.flags = e.flags & 0x0006;   // the method's own option bits (LZMA's end marker)
    alone.method = e.method;
    alone.crc = e.crc;
    alone.compressedSize = e.compressedSize;
    alone.uncompressedSize = e.uncompressedSize;
    Bytes out = localHeaderRecord(alone);
    Bytes data = loadEntryData(e);
    // An LZMA stream names the dictionary its decoder allocates (bytes 5 to
    // 8: behind the 2-byte version and the 2-byte properties length, the
    // lc/lp/pb byte): a few bytes may claim gigabytes. No match reaches back
    // past the start of the content, so a dictionary of the content's size
    // decodes the same stream the same way, at most at the cost of the
    // content itself.
    const size_t kLzmaDictionaryAt = 5;
    if (e.method == kMethodLzma && data.size() >= kLzmaDictionaryAt + 4) {
        uint64_t enough = std::max<uint64_t>(e.uncompressedSize, 4096);
        if (get32(data, kLzmaDictionaryAt) > enough) set32(data, kLzmaDictionaryAt, (uint32_t)enough);
    }
    putBytes(out, data);
    uint32_t directoryOffset = (uint32_t)out.size();
    putBytes(out, centralHeaderRecord(alone, 0, 0));
    EndRecordFields end;
    end.entriesOnThisDisk = end.entryCount = 1;
    end.directorySize = out.size() - directoryOffset;
    end.directoryOffset = directoryOffset;
    putBytes(out, endRecords(end, Bytes(), out.size()));
    return out;
}

// The content, read in pieces so that memory follows what the data really
// holds, not what the directory claims; one byte beyond the claim is damage.
Bytes decodedContent(const ZipEntry &e) {
    // Nothing to decode in an empty entry (and libarchive trips over an LZMA
    // stream of nothing); its CRC must still be that of nothing.
    if (e.uncompressedSize == 0) {
        if (e.crc != 0) throw BuildError("entry \"" + e.name + "\" does not match its CRC");
        return Bytes();
    }
    Bytes packed = soleEntryArchive(e);
    struct archive *reader = archive_read_new();
    if (!reader) throw BuildError("out of memory");
    archive_read_support_format_zip_streamable(reader);
    // The CRC is checked below, as for every other entry, in the same words.
    archive_read_set_options(reader, "zip:ignorecrc32");
    std::string failure;
    Bytes content;
    struct archive_entry *header;
    if (archive_read_open_memory(reader, packed.data(), packed.size()) != ARCHIVE_OK ||
        archive_read_next_header(reader, &header) != ARCHIVE_OK) {
        failure = archive_error_string(reader) ? archive_error_string(reader) : "unreadable";
    } else {
        uint8_t piece[65536];
        for (;;) {
            la_ssize_t got = archive_read_data(reader, piece, sizeof piece);
            if (got < 0) {
                failure = archive_error_string(reader) ? archive_error_string(reader) : "unreadable";
                break;
            }
            if (got == 0) break;
            if ((uint64_t)content.size() + (uint64_t)got > e.uncompressedSize) {
                failure = "more bytes than the directory lists";
                break;
            }
            content.insert(content.end(), piece, piece + got);
        }
    }
    archive_read_free(reader);
    while (!failure.empty() && (failure.back() == '\n' || failure.back() == ' ')) failure.pop_back();
    if (!failure.empty())
        throw BuildError("entry \"" + e.name + "\" holds damaged " + convertedMethodName(e.method) + " data (" +
                         failure + ")");
    if (content.size() != e.uncompressedSize)
        throw BuildError("entry \"" + e.name + "\" holds " + std::to_string(content.size()) +
                         " bytes of content, not the " + std::to_string(e.uncompressedSize) + " its directory lists");
    if ((uint32_t)crc32(0, content.data(), (uInt)content.size()) != e.crc)
        throw BuildError("entry \"" + e.name + "\" does not match its CRC");
    return content;
}
#endif

}  // namespace

void checkEntryReadable(const ZipEntry &entry) {
    std::string what = "entry \"" + entry.name + "\"";
    if (entry.method == ZIP_METHOD_AES)
        throw BuildError(what + " uses AES encryption, which the stub cannot unzip: repack the archive with "
                                "traditional ZIP encryption (zip -e) or without encryption");
    if (entry.method == ZIP_METHOD_STORED || entry.method == ZIP_METHOD_DEFLATE || entry.name.empty() ||
        (entry.flags & ZIP_FLAG_STRONG_ENCRYPTION)) {
        checkEntrySupported(entry);
        return;
    }
    checkEntrySupported(ZipEntry{entry.name});   // its name, by the same rules
    if (!convertedMethodName(entry.method))
        throw BuildError(what + " uses compression method " + methodText(entry.method) +
                         ", which sfxbuild cannot convert: repack the archive with Deflate");
    if (entry.flags & ZIP_FLAG_ENCRYPTED)
        throw BuildError(what + " is encrypted and compressed with " + methodText(entry.method) +
                         ", which the stub cannot unzip and sfxbuild cannot convert without the password: repack "
                         "the archive with Deflate");
    if (!canConvert())
        throw BuildError(what + " uses compression method " + methodText(entry.method) +
                         ", which this sfxbuild cannot convert (it was built without libarchive): use the Linux "
                         "sfxbuild, or repack the archive with Deflate");
}

void convertArchive(ZipArchive &archive, const PackOptions &pack) {
    std::vector<size_t> chosen;
    uint64_t total = 0;
    for (size_t i = 0; i < archive.entries.size(); i++) {
        const ZipEntry &e = archive.entries[i];
        if (e.method == ZIP_METHOD_STORED || e.method == ZIP_METHOD_DEFLATE) continue;
        checkEntryReadable(e);   // every path in: nothing else gets this far
        chosen.push_back(i);
        total += e.uncompressedSize;
    }
    if (chosen.empty()) return;
#ifdef SFX_HAVE_LIBARCHIVE
    ProgressLine progress("converting", chosen.size(), total, pack.quiet);
    runJobs(
        chosen.size(), pack.threads,
        [&](size_t n) {
            ZipEntry &e = archive.entries[chosen[n]];
            ZipEntry packed = e;
            packEntryData(packed, decodedContent(e), pack.level);
            e.method = packed.method;
            e.data = std::move(packed.data);
            e.dataFile.clear();
            e.compressedSize = packed.compressedSize;
            e.versionNeeded = packed.versionNeeded;
            e.flags &= (uint16_t)~0x0006;   // the old method's option bits mean another thing in Deflate
            progress.add(1, e.uncompressedSize);
        },
        [&] { progress.show(); });
    progress.finish();
    archive.convertedEntries = chosen.size();
#else
    (void)pack;
    (void)total;
#endif
}
