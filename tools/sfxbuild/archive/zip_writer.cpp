// Writing the embedded archive with absolute offsets: the finished file is a
// ZIP archive in its own right, and the stub walks it from archiveOffset on.
// The record builders also serve the sets and the method converter, which
// place the records themselves; nothing here decides how an archive is split.
//
// ZIP64 is written only where a value does not fit its classic field: an
// entry of 4 GiB or more gets a ZIP64 field in both headers (the local one
// always holds both sizes, the central one what its saturated fields need),
// an entry that starts 4 GiB or more into its file gets its offset there,
// and an archive of 65,535 entries or more, or a directory beyond 4 GiB, gets
// the ZIP64 end record and its locator. Anything smaller stays a plain
// archive that every unzip reads.
#include "tools/sfxbuild/archive/zip_writer.h"
#include "tools/sfxbuild/common/build_error.h"

namespace {

const uint32_t kLocalSignature = 0x04034b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint32_t kDescriptorSignature = 0x08074b50;
const uint32_t kZip64EndSignature = 0x06064b50;
const uint32_t kZip64LocatorSignature = 0x07064b50;
const uint16_t kZip64ExtraTag = 0x0001;
const uint16_t kZip64Version = 45;
const uint32_t kSaturated32 = 0xFFFFFFFF;
const uint16_t kSaturated16 = 0xFFFF;

void put64(Bytes &out, uint64_t v) {
    put32(out, (uint32_t)v);
    put32(out, (uint32_t)(v >> 32));
}

bool over32(uint64_t v) { return v >= kSaturated32; }

uint32_t field32(uint64_t v) { return over32(v) ? kSaturated32 : (uint32_t)v; }

void putEntryFields(Bytes &out, const ZipEntry &e, uint16_t versionNeeded, uint32_t compressed, uint32_t uncompressed) {
    put16(out, versionNeeded);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, e.dosTime);
    put16(out, e.dosDate);
    put32(out, e.crc);
    put32(out, compressed);
    put32(out, uncompressed);
    put16(out, (uint16_t)e.name.size());
}

void putExtra(Bytes &out, const Bytes &zip64, const Bytes &extra) {
    if (!zip64.empty()) {
        put16(out, kZip64ExtraTag);
        put16(out, (uint16_t)zip64.size());
        putBytes(out, zip64);
    }
    putBytes(out, extra);
}

uint16_t neededVersion(const ZipEntry &e, bool zip64) {
    return zip64 && e.versionNeeded < kZip64Version ? kZip64Version : e.versionNeeded;
}

}  // namespace

const uint8_t kSplitMarker[4] = {'P', 'K', 7, 8};

void checkArchiveWritable(const ZipArchive &archive) {
    if (archive.comment.size() > 0xFFFF) throw BuildError("the archive comment is too long");
    for (const ZipEntry &e : archive.entries) {
        uint64_t held = e.dataFile.empty() ? e.data.size() : e.compressedSize;
        if (held != e.compressedSize) throw BuildError("entry \"" + e.name + "\" has inconsistent sizes");
        if (e.localExtra.size() + 20 > 0xFFFF || e.centralExtra.size() + 28 > 0xFFFF)
            throw BuildError("entry \"" + e.name + "\" has too long an extra field");
    }
}

bool entryNeedsZip64(const ZipEntry &e) { return over32(e.compressedSize) || over32(e.uncompressedSize); }

Bytes localHeaderRecord(const ZipEntry &e) {
    bool zip64 = entryNeedsZip64(e);
    Bytes sizes;
    if (zip64) {
        put64(sizes, e.uncompressedSize);
        put64(sizes, e.compressedSize);
    }
    Bytes out;
    put32(out, kLocalSignature);
    putEntryFields(out, e, neededVersion(e, zip64), zip64 ? kSaturated32 : (uint32_t)e.compressedSize,
                   zip64 ? kSaturated32 : (uint32_t)e.uncompressedSize);
    put16(out, (uint16_t)(e.localExtra.size() + (zip64 ? 4 + sizes.size() : 0)));
    putString(out, e.name);
    putExtra(out, sizes, e.localExtra);
    return out;
}

// The stub skips the descriptor behind flagged data by its form: 16 bytes,
// or 24 when the local header holds a ZIP64 field; other tools accept these
// forms too, whatever form the input had.
Bytes descriptorRecord(const ZipEntry &e) {
    Bytes out;
    if (!(e.flags & ZIP_FLAG_DESCRIPTOR)) return out;
    put32(out, kDescriptorSignature);
    put32(out, e.crc);
    if (entryNeedsZip64(e)) {
        put64(out, e.compressedSize);
        put64(out, e.uncompressedSize);
    } else {
        put32(out, (uint32_t)e.compressedSize);
        put32(out, (uint32_t)e.uncompressedSize);
    }
    return out;
}

Bytes centralHeaderRecord(const ZipEntry &e, uint32_t disk, uint64_t localOffset) {
    Bytes zip64;
    if (over32(e.uncompressedSize)) put64(zip64, e.uncompressedSize);
    if (over32(e.compressedSize)) put64(zip64, e.compressedSize);
    if (over32(localOffset)) put64(zip64, localOffset);
    if (disk >= kSaturated16) put32(zip64, disk);
    Bytes out;
    put32(out, kCentralSignature);
    put16(out, zip64.empty() || e.versionMadeBy % 256 >= kZip64Version
                   ? e.versionMadeBy
                   : (uint16_t)((e.versionMadeBy & 0xFF00) | kZip64Version));
    putEntryFields(out, e, neededVersion(e, !zip64.empty() || entryNeedsZip64(e)), field32(e.compressedSize),
                   field32(e.uncompressedSize));
    put16(out, (uint16_t)(e.centralExtra.size() + (zip64.empty() ? 0 : 4 + zip64.size())));
    put16(out, (uint16_t)e.comment.size());
    put16(out, disk >= kSaturated16 ? kSaturated16 : (uint16_t)disk);
    put16(out, e.internalAttributes);
    put32(out, e.externalAttributes);
    put32(out, field32(localOffset));
    putString(out, e.name);
    putExtra(out, zip64, e.centralExtra);
    putBytes(out, e.comment);
    return out;
}

Bytes endRecords(const EndRecordFields &f, const Bytes &comment, uint64_t at) {
    bool zip64 = f.thisDisk >= kSaturated16 || f.directoryDisk >= kSaturated16 ||
                 f.entriesOnThisDisk >= kSaturated16 || f.entryCount >= kSaturated16 || over32(f.directorySize) ||
                 over32(f.directoryOffset);
    Bytes out;
    if (zip64) {
        put32(out, kZip64EndSignature);
        put64(out, 44);   // the record's size behind this field
        put16(out, kZip64Version);
        put16(out, kZip64Version);
        put32(out, f.thisDisk);
        put32(out, f.directoryDisk);
        put64(out, f.entriesOnThisDisk);
        put64(out, f.entryCount);
        put64(out, f.directorySize);
        put64(out, f.directoryOffset);
        put32(out, kZip64LocatorSignature);
        put32(out, f.thisDisk);   // the ZIP64 end record lies on the last disk, with this locator
        put64(out, at);
        put32(out, f.thisDisk + 1);
    }
    auto classic16 = [](uint64_t v) { return v >= kSaturated16 ? kSaturated16 : (uint16_t)v; };
    put32(out, kEndSignature);
    put16(out, classic16(f.thisDisk));
    put16(out, classic16(f.directoryDisk));
    put16(out, classic16(f.entriesOnThisDisk));
    put16(out, classic16(f.entryCount));
    put32(out, field32(f.directorySize));
    put32(out, field32(f.directoryOffset));
    put16(out, (uint16_t)comment.size());
    putBytes(out, comment);
    return out;
}

size_t classicEndRecordAt(const Bytes &records, const Bytes &comment) { return records.size() - 22 - comment.size(); }

WrittenArchive writeZipArchive(const ZipArchive &archive, uint64_t base) {
    checkArchiveWritable(archive);
    WrittenArchive result;
    Pieces &out = result.pieces;
    std::vector<uint64_t> localOffsets;
    for (const ZipEntry &e : archive.entries) {
        localOffsets.push_back(base + out.size());
        out.put(localHeaderRecord(e));
        out.putEntryData(e, 0, e.compressedSize);
        out.put(descriptorRecord(e));
    }
    uint64_t directoryOffset = base + out.size();
    for (size_t i = 0; i < archive.entries.size(); i++)
        out.put(centralHeaderRecord(archive.entries[i], 0, localOffsets[i]));
    EndRecordFields end;
    end.entriesOnThisDisk = end.entryCount = archive.entries.size();
    end.directorySize = base + out.size() - directoryOffset;
    end.directoryOffset = directoryOffset;
    uint64_t recordsAt = base + out.size();
    Bytes records = endRecords(end, archive.comment, recordsAt);
    result.endRecordOffset = recordsAt + classicEndRecordAt(records, archive.comment);
    out.put(records);
    return result;
}

uint64_t totalUncompressedSize(const ZipArchive &archive) {
    uint64_t total = 0;
    for (const ZipEntry &e : archive.entries) total += e.uncompressedSize;
    return total;
}

bool anyEntryEncrypted(const ZipArchive &archive) {
    for (const ZipEntry &e : archive.entries)
        if (e.flags & ZIP_FLAG_ENCRYPTED) return true;
    return false;
}
