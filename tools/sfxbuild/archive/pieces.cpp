// Entry data where it lies, and the archive as a list of pieces: records in
// memory, entry data read from its file only while it is written out. Entry
// data is never held here beyond one block, and the pieces are never laid out
// here: every offset is the caller's.
#include "tools/sfxbuild/archive/pieces.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/common/folder_listing.h"

namespace {

const size_t kCopyBlock = 1 << 20;

// Throws instead of returning null, so callers never check for a failed open.
FILE *openEntryFile(const std::string &path) {
    FILE *in = openItemFile(path);
    if (!in) throw BuildError("cannot read " + path);
    return in;
}

}  // namespace

void readEntryData(const ZipEntry &e, uint64_t at, uint8_t *into, size_t count) {
    // The check never computes at + count, so it cannot overflow. For example, with at 10 and
    // compressedSize 8, it throws before any subtraction can wrap.
    if (at > e.compressedSize || count > e.compressedSize - at)
        throw BuildError("internal error: a read past the data of \"" + e.name + "\"");
    if (e.dataFile.empty()) {
        std::copy(e.data.begin() + (size_t)at, e.data.begin() + (size_t)at + count, into);
        return;
    }
    // The file is opened and closed on every call, so this suits a few reads and not a loop of
    // small ones.
    FILE *in = openEntryFile(e.dataFile);
    bool read = seekFileTo(in, e.dataOffset + at) && fread(into, 1, count, in) == count;
    fclose(in);
    if (!read) throw BuildError("cannot read the data of \"" + e.name + "\" from " + e.dataFile + ": it is shorter now");
}

Bytes loadEntryData(const ZipEntry &e) {
    if (e.dataFile.empty()) return e.data;
    Bytes data((size_t)e.compressedSize);
    if (!data.empty()) readEntryData(e, 0, data.data(), data.size());
    return data;
}

void Pieces::put(const uint8_t *bytes, size_t count) {
    if (!count) return;
    // Consecutive put calls add to the last literal piece. A new piece starts only when the list
    // is empty or ends with entry data.
    if (list.empty() || list.back().entry) list.emplace_back();
    list.back().literal.insert(list.back().literal.end(), bytes, bytes + count);
    total += count;
}

void Pieces::putZeros(uint64_t count) {
    // The zeros are built in memory, count bytes at once, and then merged like any literal.
    Bytes zeros((size_t)count, 0);
    put(zeros);
}

void Pieces::putEntryData(const ZipEntry &e, uint64_t from, uint64_t count) {
    // A zero count adds no piece, as put does, so no piece in the list is ever empty.
    if (!count) return;
    Piece piece;
    piece.entry = &e;
    piece.from = from;
    piece.count = count;
    list.push_back(std::move(piece));
    total += count;
}

void Pieces::set16At(uint64_t at, uint16_t value) {
    uint64_t start = 0;
    for (Piece &piece : list) {
        uint64_t length = piece.entry ? piece.count : piece.literal.size();
        // The field must lie wholly inside one literal piece. A field in entry data, or split
        // across two pieces, falls through to the throw. For example, with pieces of 30 literal,
        // 100 entry and 46 literal bytes, at 140 lands at offset 10 of the third piece.
        if (at >= start && at + 2 <= start + length && !piece.entry) {
            set16(piece.literal, (size_t)(at - start), value);
            return;
        }
        start += length;
    }
    throw BuildError("internal error: a field to set lies outside the archive's records");
}

// Calls take(bytes, count) for every byte of the pieces in order, entry data
// in blocks.
template <typename Take>
void eachBlock(const Pieces &pieces, Take take) {
    // The block buffer is sized only when a file-backed piece appears, and is then reused for
    // every later one.
    Bytes block;
    for (const Piece &piece : pieces.list) {
        if (!piece.entry) {
            take(piece.literal.data(), piece.literal.size());
            continue;
        }
        const ZipEntry &e = *piece.entry;
        if (e.dataFile.empty()) {
            // Data held in memory is passed whole, with no copy through block.
            take(e.data.data() + piece.from, (size_t)piece.count);
            continue;
        }
        // Each file-backed piece opens its file once and reads it in order, one block at a time.
        FILE *in = openEntryFile(e.dataFile);
        if (!seekFileTo(in, e.dataOffset + piece.from)) {
            fclose(in);
            throw BuildError("cannot read the data of \"" + e.name + "\" from " + e.dataFile);
        }
        block.resize(kCopyBlock);
        for (uint64_t left = piece.count; left;) {
            size_t count = (size_t)std::min<uint64_t>(left, block.size());
            if (fread(block.data(), 1, count, in) != count) {
                fclose(in);
                throw BuildError("cannot read the data of \"" + e.name + "\" from " + e.dataFile +
                                 ": it is shorter now");
            }
            take(block.data(), count);
            left -= count;
        }
        fclose(in);
    }
}

bool writePieces(FILE *out, const Pieces &pieces) {
    bool written = true;
    eachBlock(pieces, [&](const uint8_t *bytes, size_t count) {
        // After the first failed write, later blocks are skipped, but eachBlock still reads every
        // piece to the end.
        if (written && count) written = fwrite(bytes, 1, count, out) == count;
    });
    return written;
}

uint64_t piecesWordSum(const Pieces &pieces, uint64_t start) {
    uint64_t sum = 0, at = start;
    eachBlock(pieces, [&](const uint8_t *bytes, size_t count) {
        // A byte at an odd absolute offset is the high byte of a little-endian word. With start 1,
        // the first byte is therefore shifted by 8.
        for (size_t i = 0; i < count; i++, at++) sum += (uint64_t)bytes[i] << (at % 2 ? 8 : 0);
    });
    return sum;
}

Bytes flattenPieces(const Pieces &pieces) {
    Bytes out;
    eachBlock(pieces, [&](const uint8_t *bytes, size_t count) { out.insert(out.end(), bytes, bytes + count); });
    return out;
}

Pieces slicePieces(const Pieces &pieces, uint64_t from, uint64_t count) {
    Pieces out;
    uint64_t start = 0, end = from + count;
    for (const Piece &piece : pieces.list) {
        uint64_t length = piece.entry ? piece.count : piece.literal.size();
        // [a, b) is where this piece overlaps the request. For example, a piece at 100 of length
        // 50, with from 120 and count 100, gives a = 120 and b = 150: 30 bytes from offset 20
        // within the piece.
        uint64_t a = std::max(start, from), b = std::min(start + length, end);
        if (a < b) {
            // Entry slices keep a pointer to the same ZipEntry, which must outlive the result.
            if (piece.entry) out.putEntryData(*piece.entry, piece.from + (a - start), b - a);
            else out.put(piece.literal.data() + (a - start), (size_t)(b - a));
        }
        start += length;
        // Stops once the pieces reach past the requested end, since nothing further can overlap
        // it.
        if (start >= end) break;
    }
    return out;
}

void writePiecesAtomically(const std::string &path, const Bytes &head, const Pieces &tail) {
    writeThroughTemporary(path, [&](FILE *out) {
        // An empty head skips fwrite; the result tells writeThroughTemporary whether every byte
        // was written.
        return (head.empty() || fwrite(head.data(), 1, head.size(), out) == head.size()) && writePieces(out, tail);
    });
}
