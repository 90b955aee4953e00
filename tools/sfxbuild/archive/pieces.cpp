// Entry data where it lies, and the archive as a list of pieces: records in
// memory, entry data read from its file only while it is written out.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/common/folder_listing.h"
#include "tools/sfxbuild/archive/zip_archive.h"

namespace {

// mingw's win32 thread model has no std::mutex, and that build packs on one
// thread (parallel_jobs.cpp).
#if defined(_GLIBCXX_HAS_GTHREADS) || !defined(_WIN32)
typedef std::mutex SpillLock;
#else
struct SpillLock {
    void lock() {}
    void unlock() {}
};
#endif

const size_t kCopyBlock = 1 << 20;

// Spill files live until sfxbuild ends, however it ends short of a signal.
struct SpillFiles {
    SpillLock lock;
    std::vector<std::string> paths;
    ~SpillFiles() {
        for (const std::string &path : paths) remove(path.c_str());
    }
};
SpillFiles &spillFiles() {
    static SpillFiles files;
    return files;
}

FILE *openEntryFile(const std::string &path) {
    FILE *in = openItemFile(path);
    if (!in) throw BuildError("cannot read " + path);
    return in;
}

}  // namespace

void readEntryData(const ZipEntry &e, uint64_t at, uint8_t *into, size_t count) {
    if (at > e.compressedSize || count > e.compressedSize - at)
        throw BuildError("internal error: a read past the data of \"" + e.name + "\"");
    if (e.dataFile.empty()) {
        std::copy(e.data.begin() + (size_t)at, e.data.begin() + (size_t)at + count, into);
        return;
    }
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

std::string spillFilePath() {
#ifdef _WIN32
    const char *folder = getenv("TEMP");
#else
    const char *folder = getenv("TMPDIR");
#endif
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/sfxbuild-spill-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) throw BuildError("cannot create a temporary file under " + pattern.substr(0, pattern.rfind('/')));
    close(fd);
    SpillFiles &files = spillFiles();
    std::lock_guard<SpillLock> hold(files.lock);
    files.paths.push_back(name.data());
    return name.data();
}

void Pieces::put(const uint8_t *bytes, size_t count) {
    if (!count) return;
    if (list.empty() || list.back().entry) list.emplace_back();
    list.back().literal.insert(list.back().literal.end(), bytes, bytes + count);
    total += count;
}

void Pieces::putZeros(uint64_t count) {
    Bytes zeros((size_t)count, 0);
    put(zeros);
}

void Pieces::putEntryData(const ZipEntry &e, uint64_t from, uint64_t count) {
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
    Bytes block;
    for (const Piece &piece : pieces.list) {
        if (!piece.entry) {
            take(piece.literal.data(), piece.literal.size());
            continue;
        }
        const ZipEntry &e = *piece.entry;
        if (e.dataFile.empty()) {
            take(e.data.data() + piece.from, (size_t)piece.count);
            continue;
        }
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
        if (written && count) written = fwrite(bytes, 1, count, out) == count;
    });
    return written;
}

uint64_t piecesWordSum(const Pieces &pieces, uint64_t start) {
    uint64_t sum = 0, at = start;
    eachBlock(pieces, [&](const uint8_t *bytes, size_t count) {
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
        uint64_t a = std::max(start, from), b = std::min(start + length, end);
        if (a < b) {
            if (piece.entry) out.putEntryData(*piece.entry, piece.from + (a - start), b - a);
            else out.put(piece.literal.data() + (a - start), (size_t)(b - a));
        }
        start += length;
        if (start >= end) break;
    }
    return out;
}

void writePiecesAtomically(const std::string &path, const Bytes &head, const Pieces &tail) {
    std::string temporary = path + ".tmp" + std::to_string((long)getpid());
    FILE *out = fopen(temporary.c_str(), "wb");
    if (!out) throw BuildError("cannot create " + temporary);
    bool written;
    try {
        written = (head.empty() || fwrite(head.data(), 1, head.size(), out) == head.size()) && writePieces(out, tail);
    } catch (...) {
        fclose(out);
        remove(temporary.c_str());
        throw;
    }
    written = fclose(out) == 0 && written;
#ifdef _WIN32
    if (written) remove(path.c_str());   // rename does not replace on Windows
#endif
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        remove(temporary.c_str());
        throw BuildError("cannot write " + path);
    }
}
