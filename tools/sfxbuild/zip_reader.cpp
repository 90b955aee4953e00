// Reading a ZIP archive made by any tool. Only the central directory is
// trusted for sizes and CRCs: archives written to a pipe carry zeros in their
// local headers and the true values in a data descriptor and the directory.
//
// Fields read (application note, 4.3): end of central directory (disk numbers,
// counts, directory size and offset, comment), central headers (everything
// but the disk number), local headers (only the name and extra lengths, to
// find the data). A prefix in front of the archive (another self-extractor,
// say) is allowed: offsets are corrected by the distance between where the
// directory says it is and where it actually ends.
#include <string.h>

#include <zlib.h>

#include <algorithm>

#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/zip_archive.h"

namespace {

const uint32_t kLocalSignature = 0x04034b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint32_t kZip64LocatorSignature = 0x07064b50;
const uint32_t kDescriptorSignature = 0x08074b50;
const size_t kEndRecordSize = 22;
const size_t kCentralHeaderSize = 46;
const size_t kLocalHeaderSize = 30;
const uint16_t kZip64ExtraTag = 0x0001;

bool fits(const Bytes &file, uint64_t at, uint64_t count) { return at <= file.size() && count <= file.size() - at; }

// The end record sits at the very end unless bytes were appended after the
// archive; prefer an exact fit, then the last signature whose comment fits.
size_t findEndRecord(const Bytes &file, const std::string &label) {
    if (file.size() < kEndRecordSize) throw BuildError(label + " is not a ZIP archive (too short)");
    size_t last = file.size() - kEndRecordSize;
    size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    size_t loose = SIZE_MAX;
    for (size_t p = last + 1; p-- > first;) {
        if (get32(file, p) != kEndSignature) continue;
        size_t end = p + kEndRecordSize + get16(file, p + 20);
        if (end == file.size()) return p;
        if (end < file.size() && loose == SIZE_MAX) loose = p;
    }
    if (loose != SIZE_MAX) return loose;
    throw BuildError(label + " is not a ZIP archive (no end of central directory record)");
}

// Sizes in a ZIP64 extra field are only needed when the 32-bit fields are
// saturated, which is refused; the field itself is dropped so that nothing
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
    if (p != extra.size()) return extra;   // not a list of tagged fields: keep it as it was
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
    Bytes out;
    size_t p = 0;
    while (p + 4 <= extra.size()) {
        size_t length = std::min<size_t>(get16(extra, p + 2), extra.size() - p - 4);
        Bytes field(extra.begin() + p + 4, extra.begin() + p + 4 + length);
        p += 4 + length;
        uint32_t oldCrc = (uint32_t)crc32(0, (const Bytef *)oldName.data(), (uInt)oldName.size());
        if (get16(extra, p - 4 - length) == kUnicodePathTag && length >= 5 && field[0] == 1 &&
            get32(field, 1) == oldCrc) {
            if (field.back() != '/') field.push_back('/');
            set32(field, 1, (uint32_t)crc32(0, (const Bytef *)newName.data(), (uInt)newName.size()));
            put16(out, kUnicodePathTag);
        } else {
            put16(out, get16(extra, p - 4 - length));
        }
        put16(out, (uint16_t)field.size());
        putBytes(out, field);
    }
    return out;
}

struct RecordPlace {
    size_t local;   // where the local header starts
    size_t data;    // where the entry's data starts
    std::string listedName;   // as the directory has it, before a folder gains its '/'
    bool folder;              // marked as a folder only by its attributes
};

// The stub never reads the directory to find entries: it walks the local
// records front to back, each followed by its data (and its descriptor when
// flagged), and a record that is not where the last one ended is one that
// nothing else lists. So the records, walked that way from the first one,
// must be exactly the directory's: one per entry, at its offset, with its
// name and sizes, one right behind the other, up to the directory. (Local
// sizes in front of a descriptor are whatever the tool knew when it wrote
// them, 0 when writing to a pipe; the finished file carries the directory's.)
void checkWalkMatchesDirectory(const Bytes &file, const std::string &label, const ZipArchive &archive,
                               const std::vector<RecordPlace> &places, size_t directoryStart) {
    std::vector<size_t> order(places.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return places[a].local < places[b].local; });
    auto refuse = [&](const ZipEntry &e, const std::string &what) {
        throw BuildError(label + " is damaged: its local records differ from its central directory (\"" + e.name +
                         "\" " + what + ")");
    };
    size_t walk = order.empty() ? directoryStart : places[order[0]].local;
    for (size_t i : order) {
        const ZipEntry &e = archive.entries[i];
        size_t local = places[i].local;
        if (local < walk) refuse(e, "overlaps the entry before it");
        if (local > walk) refuse(e, "is not where the entry before it ends");
        size_t nameLength = get16(file, local + 26);
        const std::string &name = places[i].listedName;
        if (nameLength != name.size() || memcmp(&file[local + kLocalHeaderSize], name.data(), nameLength) != 0)
            refuse(e, "has another name in its local header");
        uint32_t compressed = get32(file, local + 18), uncompressed = get32(file, local + 22);
        bool unknownYet = (e.flags & ZIP_FLAG_DESCRIPTOR) != 0;
        if (!unknownYet && (compressed != e.compressedSize || uncompressed != e.uncompressedSize))
            refuse(e, "has other sizes in its local header");
        walk = places[i].data + e.compressedSize;
        if (e.flags & ZIP_FLAG_DESCRIPTOR) {
            // 16 bytes with the optional signature, 12 without.
            walk += fits(file, walk, 4) && get32(file, walk) == kDescriptorSignature ? 16 : 12;
            if (walk > file.size()) refuse(e, "has its data descriptor cut short");
        }
    }
    if (walk != directoryStart)
        throw BuildError(label + " is damaged: its local records differ from its central directory (" +
                         (walk < directoryStart ? "bytes no entry lists lie before the directory"
                                                : "the last entry's data runs into the directory") +
                         ")");
}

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

ZipArchive readZipArchive(const Bytes &file, const std::string &label) {
    size_t end = findEndRecord(file, label);
    if (end >= 20 && get32(file, end - 20) == kZip64LocatorSignature)
        throw BuildError(label + " is a ZIP64 archive, which is not supported");
    uint16_t disk = get16(file, end + 4), directoryDisk = get16(file, end + 6);
    uint16_t entriesHere = get16(file, end + 8), entryCount = get16(file, end + 10);
    uint32_t directorySize = get32(file, end + 12), directoryOffset = get32(file, end + 16);
    if (entryCount == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        throw BuildError(label + " is a ZIP64 archive, which is not supported");
    if (disk != 0 || directoryDisk != 0 || entriesHere != entryCount)
        throw BuildError(label + " is part of a multi-disk archive, which is not supported");
    if (directorySize > end || directoryOffset > end - directorySize)
        throw BuildError(label + " is damaged: the central directory lies outside the file");
    size_t directoryStart = end - directorySize;
    size_t bias = directoryStart - directoryOffset;

    ZipArchive archive;
    std::vector<RecordPlace> places;
    archive.comment.assign(file.begin() + end + kEndRecordSize,
                           file.begin() + std::min(file.size(), end + kEndRecordSize + get16(file, end + 20)));
    size_t p = directoryStart;
    for (uint32_t n = 0; n < entryCount; n++) {
        if (!fits(file, p, kCentralHeaderSize) || get32(file, p) != kCentralSignature)
            throw BuildError(label + " is damaged: central directory entry " + std::to_string(n + 1) + " is missing");
        ZipEntry e;
        e.versionMadeBy = get16(file, p + 4);
        e.versionNeeded = get16(file, p + 6);
        e.flags = get16(file, p + 8);
        e.method = get16(file, p + 10);
        e.dosTime = get16(file, p + 12);
        e.dosDate = get16(file, p + 14);
        e.crc = get32(file, p + 16);
        e.compressedSize = get32(file, p + 20);
        e.uncompressedSize = get32(file, p + 24);
        size_t nameLength = get16(file, p + 28), extraLength = get16(file, p + 30), commentLength = get16(file, p + 32);
        e.internalAttributes = get16(file, p + 36);
        e.externalAttributes = get32(file, p + 38);
        uint32_t localOffset = get32(file, p + 42);
        if (!fits(file, p + kCentralHeaderSize, nameLength + extraLength + commentLength))
            throw BuildError(label + " is damaged: central directory entry " + std::to_string(n + 1) + " is cut short");
        const uint8_t *variable = &file[p + kCentralHeaderSize];
        e.name.assign((const char *)variable, nameLength);
        e.centralExtra = withoutZip64Field(Bytes(variable + nameLength, variable + nameLength + extraLength));
        e.comment.assign(variable + nameLength + extraLength, variable + nameLength + extraLength + commentLength);
        p += kCentralHeaderSize + nameLength + extraLength + commentLength;

        if (e.compressedSize == 0xFFFFFFFF || e.uncompressedSize == 0xFFFFFFFF || localOffset == 0xFFFFFFFF)
            throw BuildError(label + " is a ZIP64 archive (entry \"" + e.name + "\"), which is not supported");
        checkEntrySupported(e);
        std::string listedName = e.name;
        bool folder = markedAsFolder(e);
        if (folder) {
            e.name += '/';
            e.centralExtra = withFolderUnicodePath(e.centralExtra, listedName, e.name);
        }

        size_t local = bias + localOffset;
        if (!fits(file, local, kLocalHeaderSize) || get32(file, local) != kLocalSignature)
            throw BuildError(label + " is damaged: the local header of \"" + e.name + "\" is missing");
        size_t localName = get16(file, local + 26), localExtra = get16(file, local + 28);
        size_t data = local + kLocalHeaderSize + localName + localExtra;
        if (!fits(file, local + kLocalHeaderSize, localName + localExtra) || !fits(file, data, e.compressedSize))
            throw BuildError(label + " is damaged: the data of \"" + e.name + "\" runs past the end of the file");
        e.localExtra = withDirectoryUnicodePath(
            withoutZip64Field(Bytes(file.begin() + local + kLocalHeaderSize + localName, file.begin() + data)),
            e.centralExtra);
        archive.entries.push_back(std::move(e));
        places.push_back({local, data, listedName, folder});
    }
    checkEntryNames(archive);
    checkWalkMatchesDirectory(file, label, archive, places, directoryStart);
    // Only now, with every entry's data known to lie apart from the others',
    // is anything copied: a directory that points many entries at one large
    // record would otherwise cost its size for every entry.
    for (size_t i = 0; i < archive.entries.size(); i++) {
        ZipEntry &e = archive.entries[i];
        e.data.assign(file.begin() + places[i].data, file.begin() + places[i].data + e.compressedSize);
        if (places[i].folder) {
            // Nothing to keep of an empty entry's bytes (an empty Deflate
            // stream, an encryption header): a folder is stored and plain.
            e.data.clear();
            e.method = ZIP_METHOD_STORED;
            e.compressedSize = 0;
            e.crc = 0;
            e.flags &= (uint16_t)~ZIP_FLAG_ENCRYPTED;
        }
    }
    return archive;
}
