// Reading a ZIP archive made by any tool. Only the central directory is
// trusted for sizes and CRCs: archives written to a pipe carry zeros in their
// local headers and the true values in a data descriptor and the directory.
// The input is only read: the archive sfxbuild writes is made anew.
//
// Fields read (application note, 4.3): end of central directory (disk numbers,
// counts, directory size and offset, comment) and its ZIP64 forms (4.3.14,
// 4.3.15), central headers (everything but the disk number; ZIP64 extra
// fields, 4.5.3), local headers (the name and extra lengths, to find the
// data; name, CRC and sizes only to see whether they match the directory),
// data descriptors (their length, to see where the next record should be).
// The archive sfxbuild writes is made from the directory alone. A prefix in
// front of the archive (another self-extractor, say) is allowed: offsets are
// corrected by the distance between where the directory says it is and where
// it actually ends.
#include <string.h>

#include <zlib.h>

#include <algorithm>

#include <stdio.h>

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/folder_listing.h"
#include "tools/sfxbuild/input/method_converter.h"
#include "tools/sfxbuild/input/name_check.h"
#include "tools/sfxbuild/input/name_marking.h"
#include "tools/sfxbuild/input/zip_reader.h"

namespace {

const uint32_t kLocalSignature = 0x04034b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint32_t kZip64LocatorSignature = 0x07064b50;
const uint32_t kDescriptorSignature = 0x08074b50;
const uint32_t kZip64EndSignature = 0x06064b50;
const size_t kEndRecordSize = 22;
const size_t kCentralHeaderSize = 46;
const size_t kLocalHeaderSize = 30;
const uint16_t kZip64ExtraTag = 0x0001;

// The input, read where the records are: a file of any size is never held
// whole, and its entries' data stays in it until it is written out.
class Source {
public:
    explicit Source(const Bytes &memory) : memory_(&memory), size_(memory.size()) {}
    Source(const std::string &path, const std::string &label) : path_(path) {
        file_ = openItemFile(path);
        if (!file_) throw BuildError("cannot open input " + path);
        bool sized = seekTo(0, SEEK_END);
#ifdef _WIN32
        long long length = _ftelli64(file_);
#else
        long long length = (long long)ftello(file_);
#endif
        if (!sized || length < 0) throw BuildError("cannot read input " + label);
        size_ = (uint64_t)length;
    }
    ~Source() {
        if (file_) fclose(file_);
    }
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    uint64_t size() const { return size_; }
    const std::string &path() const { return path_; }
    bool inMemory() const { return memory_ != nullptr; }
    const Bytes &memory() const { return *memory_; }
    bool fits(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }
    // count bytes from at, or as many as the input has there.
    Bytes read(uint64_t at, size_t count) {
        if (at >= size_) return Bytes();
        count = (size_t)std::min<uint64_t>(count, size_ - at);
        if (memory_) return Bytes(memory_->begin() + (size_t)at, memory_->begin() + (size_t)at + count);
        Bytes out(count);
        if (!seekTo(at, SEEK_SET) || fread(out.data(), 1, count, file_) != count)
            throw BuildError("cannot read input " + path_);
        return out;
    }

private:
    bool seekTo(uint64_t at, int whence) {
#ifdef _WIN32
        return _fseeki64(file_, (long long)at, whence) == 0;
#else
        return fseeko(file_, (off_t)at, whence) == 0;
#endif
    }
    const Bytes *memory_ = nullptr;
    FILE *file_ = nullptr;
    std::string path_;
    uint64_t size_ = 0;
};

uint64_t get64(const Bytes &b, size_t at) { return (uint64_t)get32(b, at) | (uint64_t)get32(b, at + 4) << 32; }

std::string hex32(uint32_t value) {
    char text[9];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The end record sits at the very end unless bytes were appended after the
// archive; prefer an exact fit, then the last signature whose comment fits.
uint64_t findEndRecord(Source &file, const std::string &label) {
    if (file.size() < kEndRecordSize) throw BuildError(label + " is not a ZIP archive (too short)");
    uint64_t last = file.size() - kEndRecordSize;
    uint64_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    Bytes tail = file.read(first, (size_t)(file.size() - first));
    uint64_t loose = UINT64_MAX;
    for (uint64_t p = last + 1; p-- > first;) {
        if (get32(tail, (size_t)(p - first)) != kEndSignature) continue;
        uint64_t end = p + kEndRecordSize + get16(tail, (size_t)(p - first) + 20);
        if (end == file.size()) return p;
        if (end < file.size() && loose == UINT64_MAX) loose = p;
    }
    if (loose != UINT64_MAX) return loose;
    throw BuildError(label + " is not a ZIP archive (no end of central directory record)");
}

// Sizes in a ZIP64 extra field are taken where the 32-bit fields are
// saturated (readZip64Field); the field itself is dropped so that nothing
// contradicts the 32-bit values written out.
Bytes withoutZip64Field(const Bytes &extra) {
    Bytes kept;
    size_t p = 0;
    while (p + 4 <= extra.size()) {
        uint16_t tag = get16(extra, p);
        size_t length = get16(extra, p + 2);
        if (p + 4 + length > extra.size()) break;
        if (tag != kZip64ExtraTag) kept.insert(kept.end(), extra.begin() + p, extra.begin() + p + 4 + length);
        p += 4 + length;
    }
    // Bytes too few to be a field stay as they were, behind the fields kept
    // (the writer puts a ZIP64 field of its own in front of them).
    kept.insert(kept.end(), extra.begin() + p, extra.end());
    return kept;
}

// The directory's name is the entry's name, for every lister and every other
// unzip; a Unicode Path field in a local header that the directory does not
// carry would have the stub write a name no listing shows. So the local
// header carries exactly the directory's Unicode Path fields, and none of
// its own (the stub refuses a local header that differs). Bytes too few to be
// a field, behind the last one, are nothing any reader takes and go.
Bytes withDirectoryUnicodePath(const Bytes &localExtra, const Bytes &centralExtra) {
    const uint16_t kUnicodePathTag = 0x7075;
    auto fields = [&](const Bytes &extra, bool unicodePath, Bytes &into) {
        size_t p = 0;
        while (p + 4 <= extra.size()) {
            size_t length = std::min<size_t>(get16(extra, p + 2), extra.size() - p - 4);
            if ((get16(extra, p) == kUnicodePathTag) == unicodePath)
                into.insert(into.end(), extra.begin() + p, extra.begin() + p + 4 + length);
            p += 4 + length;
        }
    };
    Bytes kept;
    fields(localExtra, false, kept);
    fields(centralExtra, true, kept);
    return kept;
}

// A folder is an entry whose name ends in '/', for the stub as for every
// other reader; some tools mark one only in its attributes: the MS-DOS folder
// bit, or a Unix folder mode in the high half when made on Unix. Such an
// entry written as it came would land as an empty file, and the entries
// below it could not be made. Only an empty entry is taken for a folder: one
// that holds bytes is a file whatever its attributes say.
bool markedAsFolder(const ZipEntry &e) {
    if (e.uncompressedSize != 0 || entryIsFolder(e)) return false;
    if (e.externalAttributes & 0x10) return true;
    const unsigned kMadeOnUnix = 3;
    return (e.versionMadeBy >> 8) == kMadeOnUnix && ((e.externalAttributes >> 16) & 0xF000) == 0x4000;
}

// A Unicode Path field names the entry only while its CRC matches the stored
// name; when the name gains its '/', the field gains one too and its CRC
// follows, so that the folder keeps its true name.
Bytes withFolderUnicodePath(const Bytes &extra, const std::string &oldName, const std::string &newName) {
    const uint16_t kUnicodePathTag = 0x7075;
    const size_t kUnicodePathHead = 5;   // version 1, then the CRC of the stored name
    uint32_t oldCrc = (uint32_t)crc32(0, (const Bytef *)oldName.data(), (uInt)oldName.size());
    Bytes out;
    size_t p = 0;
    while (p + 4 <= extra.size()) {
        uint16_t tag = get16(extra, p);
        size_t length = std::min<size_t>(get16(extra, p + 2), extra.size() - p - 4);
        Bytes field(extra.begin() + p + 4, extra.begin() + p + 4 + length);
        p += 4 + length;
        if (tag == kUnicodePathTag && length >= kUnicodePathHead && field[0] == 1 && get32(field, 1) == oldCrc) {
            if (length == kUnicodePathHead || field.back() != '/') field.push_back('/');
            set32(field, 1, (uint32_t)crc32(0, (const Bytef *)newName.data(), (uInt)newName.size()));
        }
        put16(out, tag);
        put16(out, (uint16_t)field.size());
        putBytes(out, field);
    }
    return out;
}

// The end of the directory: the end record, or where a ZIP64 locator stands
// in front of it, the ZIP64 end record it points at. Tools write the ZIP64
// form for small archives too (zip reading from a pipe, zip -fz): its values
// are taken wherever the 32-bit field holds the mark (0xFFFF, 0xFFFFFFFF)
// that sends a reader there.
struct EndOfDirectory {
    uint64_t disk, directoryDisk, entriesHere, entryCount, directorySize, directoryOffset;
    uint64_t directoryEnd;   // where the directory ends: the first end record
};

EndOfDirectory readEndOfDirectory(Source &file, const std::string &label, uint64_t end) {
    Bytes record = file.read(end, kEndRecordSize);
    EndOfDirectory d;
    d.disk = get16(record, 4);
    d.directoryDisk = get16(record, 6);
    d.entriesHere = get16(record, 8);
    d.entryCount = get16(record, 10);
    d.directorySize = get32(record, 12);
    d.directoryOffset = get32(record, 16);
    d.directoryEnd = end;
    const size_t kLocatorSize = 20, kZip64EndSize = 56;
    // A saturated field sends every reader to a ZIP64 end record; without
    // one there is nothing to go to. Where no field is saturated, the
    // classic values are whole, and bytes that merely look like a locator
    // (the end of the last entry's comment) are no reason to refuse.
    bool deferred = d.disk == 0xFFFF || d.directoryDisk == 0xFFFF || d.entriesHere == 0xFFFF ||
                    d.entryCount == 0xFFFF || d.directorySize == 0xFFFFFFFF || d.directoryOffset == 0xFFFFFFFF;
    Bytes locator = end >= kLocatorSize ? file.read(end - kLocatorSize, kLocatorSize) : Bytes();
    if (locator.size() < kLocatorSize || get32(locator, 0) != kZip64LocatorSignature) {
        if (deferred)
            throw BuildError(label + " is damaged: its end record defers to a ZIP64 end record, but no ZIP64 "
                                     "locator stands right in front of it");
        return d;
    }
    // The ZIP64 end record lies right in front of its locator unless it holds
    // extensible data; then the locator's offset (without a prefix) finds it.
    uint64_t locatorAt = end - kLocatorSize;
    uint64_t at = locatorAt >= kZip64EndSize ? locatorAt - kZip64EndSize : UINT64_MAX;
    Bytes zip64 = at != UINT64_MAX ? file.read(at, kZip64EndSize) : Bytes();
    if (zip64.size() < kZip64EndSize || get32(zip64, 0) != kZip64EndSignature) {
        uint64_t listed = get64(locator, 8);
        if (locatorAt < kZip64EndSize || listed > locatorAt - kZip64EndSize) {
            if (!deferred) return d;
            throw BuildError(label + " is damaged: its ZIP64 end record is missing");
        }
        at = listed;
        zip64 = file.read(at, kZip64EndSize);
        if (zip64.size() < kZip64EndSize || get32(zip64, 0) != kZip64EndSignature) {
            if (!deferred) return d;
            throw BuildError(label + " is damaged: its ZIP64 end record is missing");
        }
    }
    // Where the classic values are whole, a record inside the directory's own
    // bytes (the tail of the last entry's extra field) is only their look-alike.
    if (!deferred && at < (uint64_t)d.directoryOffset + d.directorySize) return d;
    if (d.disk == 0xFFFF) d.disk = get32(zip64, 16);
    if (d.directoryDisk == 0xFFFF) d.directoryDisk = get32(zip64, 20);
    if (d.entriesHere == 0xFFFF) d.entriesHere = get64(zip64, 24);
    if (d.entryCount == 0xFFFF) d.entryCount = get64(zip64, 32);
    if (d.directorySize == 0xFFFFFFFF) d.directorySize = get64(zip64, 40);
    if (d.directoryOffset == 0xFFFFFFFF) d.directoryOffset = get64(zip64, 48);
    d.directoryEnd = at;
    return d;
}

// A ZIP64 extra field holds, in this order, each of uncompressed size,
// compressed size, local header offset and disk whose 32-bit field is
// saturated. False when it is shorter than the saturated fields need.
bool readZip64Field(const Bytes &extra, uint64_t &uncompressed, uint64_t &compressed, uint64_t &localOffset,
                    uint64_t &disk) {
    size_t p = 0;
    while (p + 4 <= extra.size()) {
        uint16_t tag = get16(extra, p);
        size_t length = get16(extra, p + 2);
        if (p + 4 + length > extra.size()) break;
        if (tag == kZip64ExtraTag) {
            size_t q = p + 4, stop = p + 4 + length;
            auto take = [&](uint64_t &value, uint64_t saturated, size_t width) {
                if (value != saturated) return true;
                if (q + width > stop) return false;
                value = width == 8 ? (uint64_t)get32(extra, q) | (uint64_t)get32(extra, q + 4) << 32 : get32(extra, q);
                q += width;
                return true;
            };
            return take(uncompressed, 0xFFFFFFFF, 8) && take(compressed, 0xFFFFFFFF, 8) &&
                   take(localOffset, 0xFFFFFFFF, 8) && take(disk, 0xFFFF, 4);
        }
        p += 4 + length;
    }
    return uncompressed != 0xFFFFFFFF && compressed != 0xFFFFFFFF && localOffset != 0xFFFFFFFF;
}

struct RecordPlace {
    uint64_t local;   // where the local header starts
    uint64_t data;    // where the entry's data starts
    uint64_t end;     // where its data and its descriptor end
    std::string listedName;   // as the directory has it, before a folder gains its '/'
    bool folder;              // marked as a folder only by its attributes
    // What the local header says (its sizes from its ZIP64 field where saturated).
    std::string localName;
    uint32_t localCrc;
    uint64_t localCompressed, localUncompressed;
};

// A local header's ZIP64 field holds both sizes, uncompressed first, whichever
// of its 32-bit fields is saturated; a field cut short is read as the
// directory's fields are. Without a field the saturated values stay, and
// disagree with any directory.
void readLocalZip64Sizes(const Bytes &extra, uint64_t &uncompressed, uint64_t &compressed) {
    if (uncompressed != 0xFFFFFFFF && compressed != 0xFFFFFFFF) return;
    for (size_t p = 0; p + 4 <= extra.size(); p += 4 + get16(extra, p + 2)) {
        size_t length = get16(extra, p + 2);
        if (get16(extra, p) != kZip64ExtraTag || p + 4 + length > extra.size()) continue;
        if (length >= 16) {
            if (uncompressed == 0xFFFFFFFF) uncompressed = get64(extra, p + 4);
            if (compressed == 0xFFFFFFFF) compressed = get64(extra, p + 12);
        } else {
            uint64_t offset = 0, disk = 0;
            readZip64Field(extra, uncompressed, compressed, offset, disk);
        }
        return;
    }
}

// A data descriptor follows flagged data: CRC and sizes, with or without its
// signature, the sizes 8 bytes each when the entry is in ZIP64 form. Its
// length is the form whose values are the directory's; 0 when none is, and
// the walk then sees bytes nobody lists. A descriptor that gives another CRC
// or other sizes than the directory (or the ZIP64 field it took them from)
// contradicts it: which one to trust no reader can tell, so it is refused.
// (A descriptor is known by its signature, or without one by the entry's
// CRC, which a few bytes that are no descriptor match once in 2^32.)
size_t descriptorLength(Source &file, uint64_t at, const ZipEntry &e, const std::string &label) {
    Bytes d = file.read(at, 24);
    auto has = [&](size_t count) { return d.size() >= count; };
    for (size_t signature = 0; signature <= 4; signature += 4) {
        if (signature && !(has(4) && get32(d, 0) == kDescriptorSignature)) continue;
        size_t p = signature;
        if (!has(p + 12)) continue;
        bool sameCrc = get32(d, p) == e.crc;
        if (sameCrc && has(p + 20) && get64(d, p + 4) == e.compressedSize && get64(d, p + 12) == e.uncompressedSize)
            return signature + 20;
        if (sameCrc && get32(d, p + 4) == e.compressedSize && get32(d, p + 8) == e.uncompressedSize)
            return signature + 12;
        if (signature && !sameCrc)
            throw BuildError(label + " is damaged: the data descriptor of \"" + e.name + "\" gives CRC-32 " +
                             hex32(get32(d, p)) + ", its directory entry " + hex32(e.crc));
        if (sameCrc)
            throw BuildError(label + " is damaged: the data descriptor of \"" + e.name +
                             "\" gives other sizes than its directory entry (" + std::to_string(e.compressedSize) +
                             " bytes packed, " + std::to_string(e.uncompressedSize) + " unpacked)");
    }
    return 0;
}

// The stub never reads the directory to find entries: it walks the local
// records front to back, each followed by its data (and its descriptor when
// flagged). The archive sfxbuild writes always has exactly that shape, made
// from the directory alone: each entry's name, sizes and CRC as listed, its
// data from where its listed local header says, in the directory's order.
// An input of another shape (bytes between entries, another order) is only
// worth a note: what comes out is what every lister shows of the input. What
// no rebuild can make sense of is refused: entries that share bytes, data
// that runs into the directory, and a local header that gives the entry
// another name, CRC or sizes than its directory entry, since listers and
// unzips differ in which of the two they take. (Local values in front of a
// descriptor are whatever the tool knew when it wrote them, 0 when writing
// to a pipe, and not a difference; the descriptor itself must agree.)
// Returns why the input had to be rebuilt, or nothing.
std::string walkAgainstDirectory(const std::string &label, const ZipArchive &archive,
                                 const std::vector<RecordPlace> &places, uint64_t directoryStart) {
    std::vector<size_t> order(places.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return places[a].local < places[b].local; });
    std::string why;
    auto note = [&](const ZipEntry &e, const std::string &what) {
        if (why.empty()) why = "\"" + e.name + "\" " + what;
    };
    uint64_t walk = order.empty() ? directoryStart : places[order[0]].local;
    uint64_t dataEnd = 0;
    for (size_t n = 0; n < order.size(); n++) {
        size_t i = order[n];
        const ZipEntry &e = archive.entries[i];
        const RecordPlace &place = places[i];
        uint64_t local = place.local;
        if (n > 0 && local < dataEnd)
            throw BuildError(label + " is damaged: \"" + e.name + "\" shares its bytes with \"" +
                             archive.entries[order[n - 1]].name + "\"");
        if (n > 0 && order[n - 1] > i && why.empty())
            why = "the directory lists the entries in another order than the file holds them";
        if (local < walk) note(e, "starts inside the data descriptor of the entry before it");
        if (local > walk) note(e, "is not where the entry before it ends");
        std::string damaged = label + " is damaged: the local header of \"" + e.name + "\" ";
        if (place.localName != place.listedName)
            throw BuildError(damaged + "names it \"" + place.localName + "\", its directory entry \"" +
                             place.listedName + "\"");
        bool unknownYet = (e.flags & ZIP_FLAG_DESCRIPTOR) != 0;
        if (!unknownYet && (place.localCompressed != e.compressedSize || place.localUncompressed != e.uncompressedSize))
            throw BuildError(damaged + "lists " + std::to_string(place.localCompressed) + " bytes packed and " +
                             std::to_string(place.localUncompressed) + " unpacked, its directory entry " +
                             std::to_string(e.compressedSize) + " and " + std::to_string(e.uncompressedSize));
        if (!unknownYet && place.localCrc != e.crc)
            throw BuildError(damaged + "lists CRC-32 " + hex32(place.localCrc) + ", its directory entry " +
                             hex32(e.crc));
        dataEnd = place.data + e.compressedSize;
        walk = place.end;
    }
    if (dataEnd > directoryStart)
        throw BuildError(label + " is damaged: the last entry's data runs into the central directory");
    if (walk < directoryStart && why.empty()) why = "bytes no entry lists lie before the directory";
    if (walk > directoryStart && why.empty()) why = "the last data descriptor runs into the directory";
    return why;
}

ZipArchive readArchive(Source &file, const std::string &label, unsigned namesCodePage);

}  // namespace

void checkEntrySupported(const ZipEntry &entry) {
    std::string what = "entry \"" + entry.name + "\"";
    if (entry.name.empty()) throw BuildError("an entry has no name");
    if (entry.name.size() > ZIP_MAX_NAME_LENGTH)
        throw BuildError(what + ": name is " + std::to_string(entry.name.size()) + " bytes long; at most " +
                         std::to_string(ZIP_MAX_NAME_LENGTH) + " are supported");
    if (entry.flags & ZIP_FLAG_STRONG_ENCRYPTION)
        throw BuildError(what + " uses strong encryption, which is not supported");
    if (entry.method == ZIP_METHOD_AES) throw BuildError(what + " uses AES encryption, which is not supported");
    if (entry.method != ZIP_METHOD_STORED && entry.method != ZIP_METHOD_DEFLATE)
        throw BuildError(what + " uses compression method " + std::to_string(entry.method) +
                         "; only stored (0) and Deflate (8) are supported");
}

ZipArchive readZipArchive(const Bytes &file, const std::string &label, unsigned namesCodePage) {
    Source source(file);
    return readArchive(source, label, namesCodePage);
}

ZipArchive readZipArchiveFile(const std::string &path, const std::string &label, unsigned namesCodePage) {
    Source source(path, label);
    return readArchive(source, label, namesCodePage);
}

namespace {

ZipArchive readArchive(Source &file, const std::string &label, unsigned namesCodePage) {
    uint64_t end = findEndRecord(file, label);
    EndOfDirectory eod = readEndOfDirectory(file, label, end);
    if (eod.disk != 0 || eod.directoryDisk != 0 || eod.entriesHere != eod.entryCount)
        throw BuildError(label + " is part of a multi-disk archive, which is not supported");
    if (eod.directorySize > eod.directoryEnd || eod.directoryOffset > eod.directoryEnd - eod.directorySize)
        throw BuildError(label + " is damaged: the central directory lies outside the file");
    // Every directory entry takes 46 bytes at least: a count beyond what the
    // directory holds is damage, refused before it costs memory.
    if (eod.entryCount > eod.directorySize / kCentralHeaderSize)
        throw BuildError(label + " is damaged: its end record counts " + std::to_string(eod.entryCount) +
                         " entries, more than its central directory holds");
    uint64_t directoryStart = eod.directoryEnd - eod.directorySize;
    uint64_t bias = directoryStart - eod.directoryOffset;

    ZipArchive archive;
    std::vector<RecordPlace> places;
    Bytes endRecord = file.read(end, kEndRecordSize);
    archive.comment = file.read(end + kEndRecordSize, get16(endRecord, 20));
    uint64_t p = directoryStart;
    for (uint64_t n = 0; n < eod.entryCount; n++) {
        Bytes header = file.read(p, kCentralHeaderSize);
        if (header.size() < kCentralHeaderSize || get32(header, 0) != kCentralSignature)
            throw BuildError(label + " is damaged: central directory entry " + std::to_string(n + 1) + " is missing");
        ZipEntry e;
        e.versionMadeBy = get16(header, 4);
        e.versionNeeded = get16(header, 6);
        e.flags = get16(header, 8);
        e.method = get16(header, 10);
        e.dosTime = get16(header, 12);
        e.dosDate = get16(header, 14);
        e.crc = get32(header, 16);
        uint64_t compressed = get32(header, 20), uncompressed = get32(header, 24);
        size_t nameLength = get16(header, 28), extraLength = get16(header, 30), commentLength = get16(header, 32);
        uint64_t entryDisk = get16(header, 34);
        e.internalAttributes = get16(header, 36);
        e.externalAttributes = get32(header, 38);
        uint64_t localOffset = get32(header, 42);
        if (!file.fits(p + kCentralHeaderSize, nameLength + extraLength + commentLength))
            throw BuildError(label + " is damaged: central directory entry " + std::to_string(n + 1) + " is cut short");
        Bytes variable = file.read(p + kCentralHeaderSize, nameLength + extraLength + commentLength);
        e.name.assign((const char *)variable.data(), nameLength);
        Bytes centralExtra(variable.begin() + nameLength, variable.begin() + nameLength + extraLength);
        e.comment.assign(variable.begin() + nameLength + extraLength, variable.end());
        p += kCentralHeaderSize + nameLength + extraLength + commentLength;

        if (!readZip64Field(centralExtra, uncompressed, compressed, localOffset, entryDisk))
            throw BuildError(label + " is damaged: the ZIP64 field of \"" + e.name + "\" is missing or cut short");
        // The writer gives each entry the ZIP64 field its own values need.
        e.centralExtra = withoutZip64Field(centralExtra);
        if (e.centralExtra.size() != centralExtra.size() && e.versionNeeded > 20) e.versionNeeded = 20;
        e.compressedSize = compressed;
        e.uncompressedSize = uncompressed;
        checkEntryReadable(e);
        std::string listedName = e.name;
        bool folder = markedAsFolder(e);
        if (folder) {
            e.name += '/';
            e.centralExtra = withFolderUnicodePath(e.centralExtra, listedName, e.name);
        }

        uint64_t local = localOffset <= file.size() - bias ? bias + localOffset : file.size();
        Bytes localHeader = file.read(local, kLocalHeaderSize);
        if (localHeader.size() < kLocalHeaderSize || get32(localHeader, 0) != kLocalSignature)
            throw BuildError(label + " is damaged: the local header of \"" + e.name + "\" is missing");
        size_t localName = get16(localHeader, 26), localExtra = get16(localHeader, 28);
        uint64_t data = local + kLocalHeaderSize + localName + localExtra;
        if (!file.fits(local + kLocalHeaderSize, localName + localExtra) || !file.fits(data, e.compressedSize))
            throw BuildError(label + " is damaged: the data of \"" + e.name + "\" runs past the end of the file");
        Bytes localVariable = file.read(local + kLocalHeaderSize, localName + localExtra);
        e.localExtra = withDirectoryUnicodePath(withoutZip64Field(Bytes(localVariable.begin() + localName, localVariable.end())),
                                                e.centralExtra);
        uint64_t dataEnd = data + e.compressedSize;
        if (e.flags & ZIP_FLAG_DESCRIPTOR) dataEnd += descriptorLength(file, dataEnd, e, label);
        uint64_t localCompressed = get32(localHeader, 18), localUncompressed = get32(localHeader, 22);
        readLocalZip64Sizes(Bytes(localVariable.begin() + localName, localVariable.end()), localUncompressed,
                            localCompressed);
        RecordPlace place{local, data, dataEnd, listedName, folder,
                          std::string(localVariable.begin(), localVariable.begin() + localName),
                          get32(localHeader, 14), localCompressed, localUncompressed};
        places.push_back(std::move(place));
        archive.entries.push_back(std::move(e));
    }
    archive.rebuiltBecause = walkAgainstDirectory(label, archive, places, directoryStart);
    // The local names were held to the directory's as they stood; from here
    // on each name is the one it will be written under.
    markNames(archive, namesCodePage);
    checkEntryNames(archive);
    // Only now, with every entry's data known to lie apart from the others',
    // is anything taken: a directory that points many entries at one large
    // record would otherwise cost its size for every entry. From a file, the
    // data stays where it is and is copied only when the output is written.
    for (size_t i = 0; i < archive.entries.size(); i++) {
        ZipEntry &e = archive.entries[i];
        if (places[i].folder) {
            // Nothing to keep of an empty entry's bytes (an empty Deflate
            // stream, an encryption header): a folder is stored and plain.
            e.method = ZIP_METHOD_STORED;
            e.compressedSize = 0;
            e.crc = 0;
            e.flags &= (uint16_t)~ZIP_FLAG_ENCRYPTED;
        } else if (file.inMemory()) {
            const Bytes &memory = file.memory();
            e.data.assign(memory.begin() + (size_t)places[i].data,
                          memory.begin() + (size_t)(places[i].data + e.compressedSize));
        } else {
            e.dataFile = file.path();
            e.dataOffset = places[i].data;
        }
    }
    return archive;
}

}  // namespace
