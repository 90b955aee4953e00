// An entry's stored data where it lies, and the archive as it goes out: a
// list of pieces, records in memory and entry data referred to in its file.
// Knows nothing of the finished file's layout: callers place the pieces.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/common/bytes.h"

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
