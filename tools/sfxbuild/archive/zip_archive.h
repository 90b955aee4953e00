// The archive the builder embeds, as a list of entries: read from a ZIP file
// made by any tool, or made here from a folder, then written out again with
// absolute offsets. Plain data shared by every stage: no stage's work here.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/sfxbuild/common/bytes.h"

#define ZIP_FLAG_ENCRYPTED 0x0001
#define ZIP_FLAG_DESCRIPTOR 0x0008
#define ZIP_FLAG_STRONG_ENCRYPTION 0x0040
#define ZIP_FLAG_UTF8_NAME 0x0800
#define ZIP_METHOD_STORED 0
#define ZIP_METHOD_DEFLATE 8
#define ZIP_METHOD_AES 99
#define ZIP_MAX_NAME_LENGTH 65535   // the longest name the stub accepts: any a record holds
// Version made by: host 11 (NTFS), version 2.0. unzip reads a name from a FAT
// host in the DOS code page whatever bit 11 says; the two hosts' attributes
// mean the same, so an entry the builder marks UTF-8 says it was made on NTFS.
#define ZIP_MADE_ON_NTFS (11 << 8 | 20)

struct ZipEntry {
    std::string name;
    // The name as ZIP input stored it, where the builder read it in a code
    // page (--names-codepage) and name holds what it read; else empty. For
    // messages only: name is what is written.
    std::string storedName;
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

struct ZipArchive {
    std::vector<ZipEntry> entries;
    Bytes comment;
    // ZIP input whose local records do not line up with its directory: why
    // (for the one line that says the archive was rebuilt from the directory).
    std::string rebuiltBecause;
    size_t convertedEntries = 0;   // converted to Deflate from other methods (convertArchive)
};
