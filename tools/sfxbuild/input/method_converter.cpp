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
// so nothing in them can steer the decoder. That archive is handed over a
// block at a time and the content taken a block at a time, its CRC and size
// counted in 64 bits as it comes: an entry up to 64 MiB is then packed whole
// by the strongest encoder, a larger one streamed through zlib into a spill
// file, so memory follows neither an entry's size nor what it claims.
//
// Where the build has no libarchive (sfxbuild.exe: there is no mingw build of
// it), such entries are refused with a text that says what to do instead.
#include <errno.h>
#include <stdio.h>

#include <algorithm>
#include <memory>

#ifdef SFX_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include "tools/sfxbuild/archive/entry_content.h"
#include "tools/sfxbuild/archive/entry_packing.h"
#include "tools/sfxbuild/archive/zip_writer.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/parallel_jobs.h"
#include "tools/sfxbuild/common/progress_line.h"
#include "tools/sfxbuild/input/method_converter.h"
#include "tools/sfxbuild/input/zip_reader.h"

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
const uint64_t kWholeLimit = 64u << 20;   // as the folder zipper reads files whole

// The entry as an archive of one record, handed to libarchive a block at a
// time: a local header with the directory's CRC and sizes (no descriptor, no
// name of the input's, no extras), its data from where it lies, and a
// directory that says the same.
class SoleEntryArchive {
public:
    explicit SoleEntryArchive(const ZipEntry &e) : entry_(e), bytes_(e), block_(1 << 20) {
        ZipEntry alone;
        alone.name = "entry";
        alone.versionNeeded = e.versionNeeded;
        alone.flags = e.flags & 0x0006;   // the method's own option bits (LZMA's end marker)
        alone.method = e.method;
        alone.crc = e.crc;
        alone.compressedSize = e.compressedSize;
        alone.uncompressedSize = e.uncompressedSize;
        head_ = localHeaderRecord(alone);
        uint64_t directoryOffset = head_.size() + e.compressedSize;
        tail_ = centralHeaderRecord(alone, 0, 0);
        EndRecordFields end;
        end.entriesOnThisDisk = end.entryCount = 1;
        end.directorySize = tail_.size();
        end.directoryOffset = directoryOffset;
        putBytes(tail_, endRecords(end, Bytes(), directoryOffset + tail_.size()));
    }
    // libarchive's read callback; a read error is kept for the caller, since
    // no exception may pass through libarchive.
    static la_ssize_t read(struct archive *reader, void *self, const void **buffer) {
        SoleEntryArchive &source = *(SoleEntryArchive *)self;
        try {
            return (la_ssize_t)source.next(buffer);
        } catch (const BuildError &error) {
            source.failure = error.what();
            archive_set_error(reader, EIO, "%s", error.what());
            return -1;
        }
    }
    std::string failure;

private:
    size_t next(const void **buffer) {
        switch (part_) {
        case 0:
            part_++;
            *buffer = head_.data();
            return head_.size();
        case 1:
            if (size_t got = bytes_.read(block_.data(), block_.size())) {
                if (first_) limitLzmaDictionary(got);
                first_ = false;
                *buffer = block_.data();
                return got;
            }
            part_++;
            *buffer = tail_.data();
            return tail_.size();
        default:
            return 0;
        }
    }
    // An LZMA stream names the dictionary its decoder allocates (bytes 5 to
    // 8: behind the 2-byte version and the 2-byte properties length, the
    // lc/lp/pb byte): a few bytes may claim gigabytes. No match reaches back
    // past the start of the content, so a dictionary of the content's size
    // decodes the same stream the same way, at most at the cost of the
    // content itself.
    void limitLzmaDictionary(size_t got) {
        const size_t kLzmaDictionaryAt = 5;
        if (entry_.method != kMethodLzma || got < kLzmaDictionaryAt + 4) return;
        uint64_t enough = std::max<uint64_t>(entry_.uncompressedSize, 4096);
        if (get32(block_, kLzmaDictionaryAt) > enough) set32(block_, kLzmaDictionaryAt, (uint32_t)enough);
    }
    const ZipEntry &entry_;
    EntryBytes bytes_;
    Bytes head_, tail_, block_;
    int part_ = 0;
    bool first_ = true;
};

// The content as libarchive decodes it, in blocks; one byte beyond the
// directory's claim is damage, so memory and time follow what the data
// really holds, not what the directory claims.
class ConvertedContent {
public:
    explicit ConvertedContent(const ZipEntry &e) : entry_(e), source_(e), reader_(archive_read_new(), archive_read_free) {
        if (!reader_) throw BuildError("out of memory");
        archive_read_support_format_zip_streamable(reader_.get());
        // The CRC is checked here, as for every other entry, in the same words.
        archive_read_set_options(reader_.get(), "zip:ignorecrc32");
        struct archive_entry *header;
        if (archive_read_open(reader_.get(), &source_, nullptr, SoleEntryArchive::read, nullptr) != ARCHIVE_OK ||
            archive_read_next_header(reader_.get(), &header) != ARCHIVE_OK)
            fail();
    }

    size_t read(uint8_t *into, size_t count) {
        la_ssize_t got = archive_read_data(reader_.get(), into, count);
        if (got < 0) fail();
        decoded_ += (uint64_t)got;
        if (decoded_ > entry_.uncompressedSize) fail("more bytes than the directory lists");
        return (size_t)got;
    }

private:
    [[noreturn]] void fail(std::string why = "") {
        if (!source_.failure.empty()) throw BuildError(source_.failure);
        const char *said = archive_error_string(reader_.get());
        if (why.empty()) why = said ? said : "unreadable";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        throw BuildError("entry \"" + entry_.name + "\" holds damaged " + convertedMethodName(entry_.method) +
                         " data (" + why + ")");
    }
    const ZipEntry &entry_;
    SoleEntryArchive source_;
    std::unique_ptr<struct archive, int (*)(struct archive *)> reader_;
    uint64_t decoded_ = 0;
};

void checkConverted(const ZipEntry &e, uint64_t size, uint32_t crc) {
    if (size != e.uncompressedSize)
        throw BuildError("entry \"" + e.name + "\" holds " + std::to_string(size) + " bytes of content, not the " +
                         std::to_string(e.uncompressedSize) + " its directory lists");
    if (crc != e.crc) {
        char text[64];
        snprintf(text, sizeof text, " (its CRC-32 is %08x, the directory lists %08x)", crc, e.crc);
        throw BuildError("entry \"" + e.name + "\" does not match its CRC" + text);
    }
}

// Decodes e and packs its content at level into packed: whole where it is
// small, as packEntryData does, else streamed into a spill file, deflated,
// or (where Deflate would not make it smaller, or at level 0) decoded a
// second time and copied there as it is.
void convertEntry(const ZipEntry &e, ZipEntry &packed, int level) {
    // Nothing to decode in an empty entry (and libarchive trips over an LZMA
    // stream of nothing); its CRC must still be that of nothing.
    if (e.uncompressedSize == 0) {
        checkConverted(e, 0, 0);
        packEntryData(packed, Bytes(), level);
        return;
    }
    if (e.uncompressedSize <= kWholeLimit) {
        ConvertedContent content(e);
        Bytes whole((size_t)e.uncompressedSize + 1);
        size_t got = 0;
        while (size_t more = content.read(whole.data() + got, whole.size() - got)) got += more;
        whole.resize(got);
        packEntryData(packed, std::move(whole), level);
        checkConverted(e, got, packed.crc);
        return;
    }
    StreamedContent streamed;
    for (int pass = level > 0 ? 0 : 1; pass < 2 && streamed.spill.empty(); pass++) {
        ConvertedContent content(e);
        streamed = streamContent([&](uint8_t *into, size_t count) { return content.read(into, count); },
                                 pass == 0 ? level : 0, UINT64_MAX);
        checkConverted(e, streamed.size, streamed.crc);
    }
    packed.method = level > 0 && streamed.packedSize < streamed.size ? ZIP_METHOD_DEFLATE : ZIP_METHOD_STORED;
    packed.versionNeeded = packed.method == ZIP_METHOD_DEFLATE ? 20 : 10;
    packed.crc = streamed.crc;
    packed.uncompressedSize = streamed.size;
    packed.data.clear();
    packed.dataFile = streamed.spill;
    packed.dataOffset = 0;
    packed.compressedSize = streamed.packedSize;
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
            convertEntry(e, packed, pack.level);
            e.method = packed.method;
            e.data = std::move(packed.data);
            e.dataFile = packed.dataFile;
            e.dataOffset = packed.dataOffset;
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
