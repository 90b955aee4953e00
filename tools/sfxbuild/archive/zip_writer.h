// The ZIP records the builder writes, and the archive laid out whole behind a
// given offset. Every layout (one file, disk sets, volumes beside) and the
// method converter build on these records; none of them writes a record of
// its own, and nothing here decides where a disk or a volume ends.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "tools/sfxbuild/archive/pieces.h"
#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/common/bytes.h"

struct WrittenArchive {
    Pieces pieces;
    uint64_t endRecordOffset;   // absolute, like every offset inside: the classic end record
};
// Lays the archive out as if its first byte were at file offset base. Local
// headers carry the true CRC and sizes; an entry flagged with a data
// descriptor gets the 16-byte form with its signature behind its data (24
// bytes when its sizes are in ZIP64 form). ZIP64 records are written only
// where a value does not fit its classic field.
WrittenArchive writeZipArchive(const ZipArchive &archive, uint64_t base);

// The split marker 50 4B 07 08 that starts a split archive: the stub steps
// over it, and other ZIP tools expect it at the start of the first volume.
extern const uint8_t kSplitMarker[4];

// The single records, for writers that place them themselves. Each takes the
// entry as it will be stored; the descriptor is empty unless the entry is
// flagged with one.
void checkArchiveWritable(const ZipArchive &archive);
// An entry whose sizes do not fit 32 bits carries them in a ZIP64 field.
bool entryNeedsZip64(const ZipEntry &entry);
Bytes localHeaderRecord(const ZipEntry &entry);
Bytes descriptorRecord(const ZipEntry &entry);
Bytes centralHeaderRecord(const ZipEntry &entry, uint32_t disk, uint64_t localOffset);
struct EndRecordFields {
    uint32_t thisDisk = 0;            // disk numbers count from 0 in the records
    uint32_t directoryDisk = 0;
    uint64_t entriesOnThisDisk = 0;
    uint64_t entryCount = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;     // in the file of the disk where the directory starts
};
// The end of the archive: the classic end record, behind a ZIP64 end record
// and its locator when a value does not fit the classic fields. at: where
// the records start in their file (the locator points at the ZIP64 record).
Bytes endRecords(const EndRecordFields &fields, const Bytes &comment, uint64_t at);
// Where the classic end record starts inside what endRecords returned.
size_t classicEndRecordAt(const Bytes &records, const Bytes &comment);

// What the stub's configuration record is told of the archive.
uint64_t totalUncompressedSize(const ZipArchive &archive);
bool anyEntryEncrypted(const ZipArchive &archive);
