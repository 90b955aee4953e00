// The archive the builder embeds, as a list of entries: read from a ZIP file
// made by any tool, or made here from a folder, then written out again with
// absolute offsets.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/sfxbuild/common/bytes.h"
#include "tools/sfxbuild/input/own_output.h"

#define ZIP_FLAG_ENCRYPTED 0x0001
#define ZIP_FLAG_DESCRIPTOR 0x0008
#define ZIP_FLAG_STRONG_ENCRYPTION 0x0040
#define ZIP_FLAG_UTF8_NAME 0x0800
#define ZIP_METHOD_STORED 0
#define ZIP_METHOD_DEFLATE 8
#define ZIP_METHOD_AES 99
#define ZIP_MAX_NAME_LENGTH 65535   // the longest name the stub accepts: any a record holds

struct ZipEntry {
    std::string name;
    uint16_t versionMadeBy = 20;
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint16_t method = ZIP_METHOD_STORED;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    Bytes localExtra;
    Bytes centralExtra;
    Bytes comment;
    // The entry's bytes as stored (compressed, encrypted or both): held in
    // data, or, when dataFile names a file, compressedSize bytes of that file
    // from dataOffset on, so that an entry of any size costs no memory.
    Bytes data;
    std::string dataFile;
    uint64_t dataOffset = 0;
};

// Reads count bytes of the entry's stored data from position at on.
void readEntryData(const ZipEntry &e, uint64_t at, uint8_t *into, size_t count);
// The stored data whole, for the few steps that hold one entry at a time.
Bytes loadEntryData(const ZipEntry &e);

// The archive as it goes out: records held here, entry data referred to
// where it lies, so that writing a payload of any size takes no more memory
// than its records. Literal bytes that follow each other share one piece.
struct Piece {
    Bytes literal;
    const ZipEntry *entry = nullptr;   // or count bytes of its data from from on
    uint64_t from = 0, count = 0;
};
struct Pieces {
    std::vector<Piece> list;
    uint64_t size() const { return total; }
    void put(const uint8_t *bytes, size_t count);
    void put(const Bytes &bytes) { put(bytes.data(), bytes.size()); }
    void putEntryData(const ZipEntry &e, uint64_t from, uint64_t count);
    void putZeros(uint64_t count);
    // A 16-bit field inside literal bytes (the end record's comment length).
    void set16At(uint64_t at, uint16_t value);
    uint64_t total = 0;
};
// Streams the pieces to out; false on a write error.
bool writePieces(FILE *out, const Pieces &pieces);
// The plain sum of the 16-bit words the pieces add to a file in which they
// start at offset start (the PE checksum's sum, carried on in 64 bits).
uint64_t piecesWordSum(const Pieces &pieces, uint64_t start);
Bytes flattenPieces(const Pieces &pieces);   // for small archives (tests, fuzzing)
// count bytes of the pieces from from on, as pieces of their own.
Pieces slicePieces(const Pieces &pieces, uint64_t from, uint64_t count);
// Writes head and then the pieces under a temporary name, renamed when
// complete (as writeAtomically does), so a failure leaves no file behind.
void writePiecesAtomically(const std::string &path, const Bytes &head, const Pieces &tail);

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

// The name the stub writes for an entry: the name of a Unicode Path field in
// its local header where the stub takes one, else the header's name. marked:
// the stub reads it as UTF-8 whatever its bytes (a Unicode Path name, or flag
// bit 11 set).
struct WrittenName {
    std::string name;
    bool marked;
};
WrittenName writtenName(const ZipEntry &entry);

// Refuses, naming every one, the entries whose names the stub would refuse
// (each judged by the name the stub writes), then (checkLandingPaths) every
// pair of entries that would land on one path on Windows: names equal but for
// case, a file where another entry needs a folder, a name listed twice, a
// short (8.3) name beside a long name it may stand for.
void checkEntryNames(const ZipArchive &archive);
// The 95 family takes paths of 260 characters at most: a warning naming how
// many entries would pass them under the default Unzip-to folder (folder, or
// the stub's suggestion there, its TEMP folder), or "" when none would.
std::string longPathWarning(const ZipArchive &archive, const std::string &folder);
void checkLandingPaths(const ZipArchive &archive);
bool entryIsFolder(const ZipEntry &entry);   // its name ends in a separator

// label names the input in error messages.
ZipArchive readZipArchive(const Bytes &file, const std::string &label);
// The same from a file, read where the records are: entry data stays there.
ZipArchive readZipArchiveFile(const std::string &path, const std::string &label);
// How entries are compressed: folder input always, ZIP input with recompress.
struct PackOptions {
    int level = 12;           // 0 stores; 1-12 Deflate (the zlib build takes 9 for 10-12)
    bool recompress = false;  // ZIP input: encode the entries again
    unsigned threads = 0;     // 0: one per core; the output is the same for any count
    bool quiet = false;       // no progress line
};
// own: what this build writes, left out of the archive (with a note on stderr).
ZipArchive zipFolder(const std::string &folder, const PackOptions &pack, const OwnOutput &own);
// Decodes every stored and Deflate entry of a ZIP input as unzip -t does and
// refuses the input, naming the first entry whose content, stream length or
// CRC-32 disagrees with what the directory lists (label names the input);
// encrypted entries are copied unchecked, each named in a note on stderr.
void checkArchiveData(const ZipArchive &archive, const std::string &label, const PackOptions &pack);
// Re-encodes the stored and Deflate entries that are not encrypted at
// pack.level and keeps each result that is smaller than what the entry had.
void recompressArchive(ZipArchive &archive, const PackOptions &pack);
// Decodes the entries in methods other than stored and Deflate, checks their
// CRC and packs them again at pack.level, on pack.threads threads.
void convertArchive(ZipArchive &archive, const PackOptions &pack);
// Sets the CRC, sizes, method and data of e from its content: Deflate at
// level when that is smaller, stored otherwise.
void packEntryData(ZipEntry &e, Bytes content, int level);
// The same for a file of size bytes, read in pieces: small files whole, as
// packEntryData does; a large one streamed through zlib into a spill file
// (or, stored, referred to where it lies), so memory stays flat.
void packFileEntry(ZipEntry &e, const std::string &path, uint64_t size, int level);
// Content read in blocks: up to count bytes into into, 0 at its end; it
// throws a BuildError on damage.
typedef std::function<size_t(uint8_t *into, size_t count)> ContentReader;
struct StreamedContent {
    uint32_t crc = 0;
    uint64_t size = 0;        // every byte was read, however many
    std::string spill;        // the content packed, or "" when packing lost
    uint64_t packedSize = 0;
};
// Reads content of any size to its end, its CRC as it goes, in the memory of
// a few blocks. At level 1-12 it is deflated through zlib (at most level 9)
// into a spill file, at level 0 copied there as it is; the spill is kept
// when it ends smaller than below and, deflated, than the content, and the
// packing stops as soon as it cannot. below 0: only the CRC and the size.
StreamedContent streamContent(const ContentReader &read, int level, uint64_t below);
// A temporary file for entry data, removed when sfxbuild ends.
std::string spillFilePath();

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

uint64_t totalUncompressedSize(const ZipArchive &archive);
bool anyEntryEncrypted(const ZipArchive &archive);
