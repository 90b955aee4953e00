// An entry's data read front to back in blocks, its file held open: the bytes
// as stored (EntryBytes), or the content of a stored or Deflate entry,
// inflated as it is read (EntryContent). Memory stays at a block whatever an
// entry holds or claims, so entries of any size are read in 64 bits.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>

#include <zlib.h>

#include "tools/sfxbuild/archive/zip_archive.h"

// The CRC-32 of ZIP over a buffer of any length, carried on from crc: with
// libdeflate's routine where the build has it (several times zlib's speed).
uint32_t updateCrc32(uint32_t crc, const uint8_t *data, size_t size);

class EntryBytes {
public:
    explicit EntryBytes(const ZipEntry &e);
    ~EntryBytes();
    EntryBytes(const EntryBytes &) = delete;
    EntryBytes &operator=(const EntryBytes &) = delete;
    // Up to count of the bytes not yet read; 0 once all compressedSize are.
    size_t read(uint8_t *into, size_t count);
    uint64_t left() const { return entry_.compressedSize - at_; }

private:
    const ZipEntry &entry_;
    FILE *file_ = nullptr;
    uint64_t at_ = 0;
};

class EntryContent {
public:
    explicit EntryContent(const ZipEntry &e);   // stored or Deflate, not encrypted
    ~EntryContent();
    EntryContent(const EntryContent &) = delete;
    EntryContent &operator=(const EntryContent &) = delete;
    // Up to count bytes of content; 0 at its end: the stored bytes' end, the
    // Deflate stream's end, or damage, which problem() then names.
    size_t read(uint8_t *into, size_t count);
    // What is wrong with the Deflate data ("" while nothing is), as the end
    // of a sentence that begins with the entry's name.
    const std::string &problem() const { return problem_; }
    // The stored bytes the content has taken so far (for Deflate, up to the
    // stream's end once it is reached).
    uint64_t packedUsed() const { return packedUsed_; }

private:
    const ZipEntry &entry_;
    EntryBytes bytes_;
    bool inflating_ = false, ended_ = false;
    z_stream z_ = {};
    Bytes packed_;
    uint64_t packedUsed_ = 0;
    std::string problem_;
};
