// The archive the builder embeds, as a list of entries: read from a ZIP file
// made by any tool, or made here from a folder, then written out again with
// absolute offsets.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/sfxbuild/bytes.h"
#include "tools/sfxbuild/own_output.h"

#define ZIP_FLAG_ENCRYPTED 0x0001
#define ZIP_FLAG_DESCRIPTOR 0x0008
#define ZIP_FLAG_STRONG_ENCRYPTION 0x0040
#define ZIP_FLAG_UTF8_NAME 0x0800
#define ZIP_METHOD_STORED 0
#define ZIP_METHOD_DEFLATE 8
#define ZIP_METHOD_AES 99
#define ZIP_MAX_NAME_LENGTH 200   // the longest name the stub accepts

struct ZipEntry {
    std::string name;
    uint16_t versionMadeBy = 20;
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint16_t method = ZIP_METHOD_STORED;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    Bytes localExtra;
    Bytes centralExtra;
    Bytes comment;
    Bytes data;   // the entry's bytes as stored: compressed, encrypted or both
};

struct ZipArchive {
    std::vector<ZipEntry> entries;
    Bytes comment;
    // ZIP input whose local records do not line up with its directory: why
    // (for the one line that says the archive was rebuilt from the directory).
    std::string rebuiltBecause;
    size_t convertedEntries = 0;   // converted to Deflate from other methods (convertArchive)
};

// Refuses, with a BuildError naming the entry, what the stub cannot extract.
void checkEntrySupported(const ZipEntry &entry);
// The same for ZIP input, which may also hold methods sfxbuild converts
// (method_converter.cpp): refuses what it cannot convert, saying how to repack.
void checkEntryReadable(const ZipEntry &entry);

// Refuses, naming every one, the entries whose names the stub would refuse,
// then (checkLandingPaths) every pair of entries that would land on one path
// on Windows: names equal but for case, a file where another entry needs a
// folder, a name listed twice.
void checkEntryNames(const ZipArchive &archive);
void checkLandingPaths(const ZipArchive &archive);
bool entryIsFolder(const ZipEntry &entry);   // its name ends in a separator

// label names the input in error messages.
ZipArchive readZipArchive(const Bytes &file, const std::string &label);
// How entries are compressed: folder input always, ZIP input with recompress.
struct PackOptions {
    int level = 12;           // 0 stores; 1-12 Deflate (the zlib build takes 9 for 10-12)
    bool recompress = false;  // ZIP input: encode the entries again
    unsigned threads = 0;     // 0: one per core; the output is the same for any count
    bool quiet = false;       // no progress line
};
// own: what this build writes, left out of the archive (with a note on stderr).
ZipArchive zipFolder(const std::string &folder, const PackOptions &pack, const OwnOutput &own);
// Re-encodes the stored and Deflate entries that are not encrypted at
// pack.level and keeps each result that is smaller than what the entry had.
void recompressArchive(ZipArchive &archive, const PackOptions &pack);
// Decodes the entries in methods other than stored and Deflate, checks their
// CRC and packs them again at pack.level, on pack.threads threads.
void convertArchive(ZipArchive &archive, const PackOptions &pack);
// Sets the CRC, sizes, method and data of e from its content: Deflate at
// level when that is smaller, stored otherwise.
void packEntryData(ZipEntry &e, Bytes content, int level);

struct WrittenArchive {
    Bytes bytes;
    uint32_t endRecordOffset;   // absolute, like every offset inside
};
// Lays the archive out as if its first byte were at file offset base. Local
// headers carry the true CRC and sizes; an entry flagged with a data
// descriptor gets the 16-byte form with its signature behind its data.
WrittenArchive writeZipArchive(const ZipArchive &archive, uint32_t base);

// The single records, for writers that place them themselves. Each takes the
// entry as it will be stored; the descriptor is empty unless the entry is
// flagged with one.
void checkArchiveWritable(const ZipArchive &archive);
Bytes localHeaderRecord(const ZipEntry &entry);
Bytes descriptorRecord(const ZipEntry &entry);
Bytes centralHeaderRecord(const ZipEntry &entry, uint16_t disk, uint32_t localOffset);
struct EndRecordFields {
    uint16_t thisDisk = 0;            // disk numbers count from 0 in the records
    uint16_t directoryDisk = 0;
    uint16_t entriesOnThisDisk = 0;
    uint16_t entryCount = 0;
    uint32_t directorySize = 0;
    uint32_t directoryOffset = 0;     // in the file of the disk where the directory starts
};
Bytes endRecord(const EndRecordFields &fields, const Bytes &comment);

uint32_t totalUncompressedSize(const ZipArchive &archive);
bool anyEntryEncrypted(const ZipArchive &archive);
