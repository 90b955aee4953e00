// Writing the embedded archive with absolute offsets: the finished file is a
// ZIP archive in its own right, and the stub walks it from archiveOffset on.
// The record builders are shared with the disk-set writer, which places the
// same records on several volumes.
#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/zip_archive.h"

namespace {

const uint32_t kLocalSignature = 0x04034b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint32_t kDescriptorSignature = 0x08074b50;

// Writes the fields that the local and central headers share, in the same order in both, and ends
// with the name length, so each caller writes its own extra-field length next.
void putEntryFields(Bytes &out, const ZipEntry &e) {
    put16(out, e.versionNeeded);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, e.dosTime);
    put16(out, e.dosDate);
    put32(out, e.crc);
    put32(out, e.compressedSize);
    put32(out, e.uncompressedSize);
    put16(out, (uint16_t)e.name.size());
}

// Turns a position in the buffer into an offset in the finished file; for example base 0x7FFFFF00
// plus position 0x200 gives 0x80000100, which is above 0x7FFFFFFF and throws.
uint32_t absolute(uint32_t base, size_t at) {
    uint64_t offset = (uint64_t)base + at;
    if (offset > 0x7FFFFFFF) throw BuildError("the finished file would exceed 2 GiB, which the stub cannot read");
    return (uint32_t)offset;
}

}  // namespace

// The count cap leaves the 16-bit entry fields of the end record able to hold the count, and the
// comment's length must fit its 16-bit length field. Each entry's stored data must match the
// compressed size its headers state, because the data is copied as it stands.
void checkArchiveWritable(const ZipArchive &archive) {
    if (archive.entries.size() > 0xFFFE) throw BuildError("too many entries for a ZIP archive without ZIP64");
    if (archive.comment.size() > 0xFFFF) throw BuildError("the archive comment is too long");
    for (const ZipEntry &e : archive.entries)
        if (e.data.size() != e.compressedSize) throw BuildError("entry \"" + e.name + "\" has inconsistent sizes");
}

Bytes localHeaderRecord(const ZipEntry &e) {
    Bytes out;
    put32(out, kLocalSignature);
    putEntryFields(out, e);
    put16(out, (uint16_t)e.localExtra.size());
    putString(out, e.name);
    putBytes(out, e.localExtra);
    return out;
}

// The stub skips exactly 16 bytes behind flagged data; other tools accept this
// form too, whatever form the input had.
Bytes descriptorRecord(const ZipEntry &e) {
    Bytes out;
    // Without the flag, an empty record is returned, so the caller appends nothing behind the
    // data.
    if (!(e.flags & ZIP_FLAG_DESCRIPTOR)) return out;
    put32(out, kDescriptorSignature);
    put32(out, e.crc);
    put32(out, e.compressedSize);
    put32(out, e.uncompressedSize);
    return out;
}

// The disk number and local offset come from the caller: this writer passes disk 0, and the
// disk-set writer passes the volume that holds the local header.
Bytes centralHeaderRecord(const ZipEntry &e, uint16_t disk, uint32_t localOffset) {
    Bytes out;
    put32(out, kCentralSignature);
    put16(out, e.versionMadeBy);
    putEntryFields(out, e);
    put16(out, (uint16_t)e.centralExtra.size());
    put16(out, (uint16_t)e.comment.size());
    put16(out, disk);
    put16(out, e.internalAttributes);
    put32(out, e.externalAttributes);
    put32(out, localOffset);
    putString(out, e.name);
    putBytes(out, e.centralExtra);
    putBytes(out, e.comment);
    return out;
}

Bytes endRecord(const EndRecordFields &f, const Bytes &comment) {
    Bytes out;
    put32(out, kEndSignature);
    put16(out, f.thisDisk);
    put16(out, f.directoryDisk);
    put16(out, f.entriesOnThisDisk);
    put16(out, f.entryCount);
    put32(out, f.directorySize);
    put32(out, f.directoryOffset);
    put16(out, (uint16_t)comment.size());
    putBytes(out, comment);
    return out;
}

WrittenArchive writeZipArchive(const ZipArchive &archive, uint32_t base) {
    checkArchiveWritable(archive);
    WrittenArchive result;
    Bytes &out = result.bytes;
    std::vector<uint32_t> localOffsets;
    for (const ZipEntry &e : archive.entries) {
        // The offset is taken before the local header is written, so it points at that header's
        // signature.
        localOffsets.push_back(absolute(base, out.size()));
        putBytes(out, localHeaderRecord(e));
        putBytes(out, e.data);
        putBytes(out, descriptorRecord(e));
    }
    // The central directory starts right behind the last entry's data or descriptor.
    uint32_t directoryOffset = absolute(base, out.size());
    for (size_t i = 0; i < archive.entries.size(); i++)
        putBytes(out, centralHeaderRecord(archive.entries[i], 0, localOffsets[i]));
    EndRecordFields end;
    // The count was capped at 0xFFFE in checkArchiveWritable, so the 16-bit cast keeps it whole.
    end.entriesOnThisDisk = end.entryCount = (uint16_t)archive.entries.size();
    // The directory's size is its end offset minus its start offset.
    end.directorySize = absolute(base, out.size()) - directoryOffset;
    end.directoryOffset = directoryOffset;
    result.endRecordOffset = absolute(base, out.size());
    putBytes(out, endRecord(end, archive.comment));
    // The result is discarded; the call only throws if the end record itself carries the file past
    // the limit.
    absolute(base, out.size());
    return result;
}

uint32_t totalUncompressedSize(const ZipArchive &archive) {
    uint64_t total = 0;
    for (const ZipEntry &e : archive.entries) total += e.uncompressedSize;
    // The meter only needs a proportion; a sum beyond 32 bits saturates.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)total;
}

// A single entry with the encryption flag is enough to return true.
bool anyEntryEncrypted(const ZipArchive &archive) {
    for (const ZipEntry &e : archive.entries)
        if (e.flags & ZIP_FLAG_ENCRYPTED) return true;
    return false;
}
