// Helpers of the decoder tests: harnesses that run inflateStream in memory mode
// or through the entry path, generated sample data, zlib-made streams, and a
// bit writer for hand-made streams.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/archive_file.h"
#include "engine/crc32.h"
#include "engine/inflate.h"
#include "engine/session.h"
#include "platform/platform.h"
#include "platform/posix/posix_hooks.h"
#include "platform/posix/user_script.h"

namespace inflatetest {

typedef std::vector<uint8_t> Bytes;

struct Decoded {
    int result = -1;      // inflateStream's result; -1 when it unwound instead
    int unwindCode = 0;
    Bytes output;         // what reached the memory target
};

// Runs one stream in memory mode into a target of `capacity` bytes followed by
// guard bytes, with a fresh window. Fails the test if the guard was touched.
inline Decoded inflateInMemory(const Bytes &stream, size_t capacity) {
    const ExtractSession saved = session;
    static char messages[SFX_MESSAGE_BUFFER_SIZE];
    const size_t guard = 64;
    Bytes input(stream);   // exactly sized, so a read past the end is caught
    Bytes target(capacity + guard, 0xA5);
    uint8_t *window = (uint8_t *)calloc(1, SFX_WINDOW_ALLOC);

    session.messageBuffer = messages;
    session.window = window;
    session.memoryMode = 1;
    session.inputPos = input.data();
    session.inputLeft = (int32_t)input.size();
    session.outputPos = target.data();
    session.outputLimit = target.data() + capacity;
    session.outputFill = 0;

    Decoded decoded;
    RecoveryPoint point;
    session.recovery = &point;
    if (SFX_SETJMP(point) == 0) {
        decoded.result = inflateStream();
    } else {
        decoded.unwindCode = session.unwindCode;
    }
    size_t written = (size_t)(session.outputPos - target.data());
    if (written > capacity) written = capacity;
    decoded.output.assign(target.begin(), target.begin() + (ptrdiff_t)written);
    for (size_t i = capacity; i < target.size(); i++)
        if (target[i] != 0xA5) {
            ADD_FAILURE() << "memory target overrun at byte " << i;
            break;
        }
    free(window);
    session = saved;
    return decoded;
}

struct EntryRun {
    int result = -1;      // inflateStream's result; -1 when it unwound instead
    uint32_t crc = 0;
    uint64_t size = 0;
};

// Runs one stream the way an entry is extracted: refills of 2048 bytes from a
// file, output written a window at a time with the CRC (the last window as
// far as it is filled), nothing kept on disk; the size is what was written.
// With abortAtWrite the user aborts at that write, which bounds a runaway.
inline EntryRun inflateThroughEntryPath(const Bytes &stream, int abortAtWrite = -1) {
    const ExtractSession saved = session;
    static char messages[SFX_MESSAGE_BUFFER_SIZE];
    uint8_t *window = (uint8_t *)calloc(1, SFX_WINDOW_ALLOC);
    uint8_t *input = (uint8_t *)calloc(1, SFX_INPUT_ALLOC);
    uint8_t *output = (uint8_t *)calloc(1, SFX_OUTPUT_ALLOC);
    resetUserScript();
    userScript.abortAtPump = abortAtWrite;
    posixServeFromMemory("inflate-entry", stream.data(), (uint32_t)stream.size());
    posixDiscardOutput(true);

    memset(&session, 0, sizeof session);
    session.messageBuffer = messages;
    session.window = window;
    session.inputBuffer = input;
    session.outputBuffer = output;
    session.outputPos = output;
    session.archiveFile = platformOpenRead("inflate-entry", SFX_SHARE_DENY_WRITE);
    archiveForget();   // a file opened here, not by the engine: no read-ahead of another
    session.outputFile = platformCreateFile("inflate-entry.out");
    session.compressedLeft = (uint32_t)stream.size();
    session.outputLeft = ~(uint64_t)0;   // no listed size to hold the stream to
    session.progressMark = 0;
    buildCrcTable();
    session.crc = 0xFFFFFFFFu;

    EntryRun run;
    RecoveryPoint point;
    session.recovery = &point;
    if (SFX_SETJMP(point) == 0) {
        run.result = inflateStream();
        run.crc = ~session.crc;
    }
    run.size = posixDiscardedBytes();
    posixDiscardOutput(false);
    posixServeFromMemory(nullptr, nullptr, 0);
    free(window);
    free(input);
    free(output);
    session = saved;
    return run;
}

// Data with something for every part of the decoder: literals of all values,
// text, long runs, and copies from up to 40000 bytes back (past the window).
inline Bytes sampleData(size_t size, uint32_t seed) {
    static const char *words[] = {"palvix ", "extract ", "the ", "window ", "of ", "a ",
                                  "folder\r\n", "archive ", "block ", "code ", "\t"};
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        size_t want = size - out.size();
        uint32_t kind = next() % 4;
        if (kind == 0) {
            for (size_t n = 1 + next() % 400; n > 0 && want > 0; n--, want--) out.push_back((uint8_t)next());
        } else if (kind == 1) {
            for (size_t n = 50 + next() % 2000; n > 0 && want > 0;) {
                const char *w = words[next() % (sizeof words / sizeof words[0])];
                for (; *w && n > 0 && want > 0; w++, n--, want--) out.push_back((uint8_t)*w);
            }
        } else if (kind == 2) {
            uint8_t b = (uint8_t)next();
            for (size_t n = 1 + next() % 700; n > 0 && want > 0; n--, want--) out.push_back(b);
        } else if (!out.empty()) {
            size_t distance = 1 + next() % (out.size() < 40000 ? out.size() : 40000);
            for (size_t n = 3 + next() % 1000; n > 0 && want > 0; n--, want--)
                out.push_back(out[out.size() - distance]);
        }
    }
    return out;
}

inline Bytes zlibDeflate(const Bytes &data, int level, int strategy) {
    z_stream z;
    memset(&z, 0, sizeof z);
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline uint32_t crcOf(const Bytes &data) {
    return (uint32_t)crc32(0, data.data(), (uInt)data.size());
}

// Writes bits least significant first, as Deflate packs them.
struct BitWriter {
    Bytes bytes;
    size_t bitLength = 0;

    void put(uint32_t value, int count) {
        for (int i = 0; i < count; i++, bitLength++) {
            if (bitLength % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= (uint8_t)(1u << (bitLength % 8));
        }
    }
    // A Huffman code goes out first bit (its most significant) first.
    void putCode(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; i--) put((code >> i) & 1, 1);
    }
    void align() { put(0, (int)((8 - bitLength % 8) % 8)); }
    void putStored(const Bytes &data, bool final) {
        put(final, 1);
        put(0, 2);
        align();
        put((uint32_t)data.size(), 16);
        put((uint32_t)~data.size() & 0xFFFF, 16);
        for (uint8_t b : data) put(b, 8);
    }
};

// Canonical codes for a list of lengths (0 = no code).
inline std::vector<uint32_t> canonicalCodes(const std::vector<int> &lengths) {
    int count[17] = {0};
    for (int l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[17] = {0}, code = 0;
    for (int l = 1; l <= 16; l++) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

struct HuffmanCode {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;
    explicit HuffmanCode(const std::vector<int> &l) : lengths(l), codes(canonicalCodes(l)) {}
    void put(BitWriter &w, int symbol) const {
        EXPECT_GT(lengths[(size_t)symbol], 0) << "symbol " << symbol << " has no code";
        w.putCode(codes[(size_t)symbol], lengths[(size_t)symbol]);
    }
};

// The fixed code of block type 1.
inline void putFixedLiteral(BitWriter &w, int symbol) {
    if (symbol < 144) w.putCode(0x30 + symbol, 8);
    else if (symbol < 256) w.putCode(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.putCode(symbol - 256, 7);
    else w.putCode(0xC0 + symbol - 280, 8);
}
inline void putFixedDistance(BitWriter &w, int symbol) { w.putCode((uint32_t)symbol, 5); }

// One entry of the code-length list: a length 0..15, or a repeat symbol
// 16/17/18 with the value of its extra bits.
struct LengthOp {
    int symbol;
    int extra;
};

inline std::vector<LengthOp> plainLengths(const std::vector<int> &lengths) {
    std::vector<LengthOp> ops;
    for (int l : lengths) ops.push_back({l, 0});
    return ops;
}

// A complete code-length code over all 19 symbols: 13 of 4 bits, 6 of 5 bits.
inline std::vector<int> everyCodeLengthSymbol() {
    std::vector<int> l(19, 4);
    for (int s = 13; s < 19; s++) l[(size_t)s] = 5;
    return l;
}

// Block header bits, HLIT/HDIST/HCLEN fields and the code-length list. The
// counts are the fields' meanings (257.., 1.., 4..), written as given so that
// tests can write out-of-range values.
inline void putDynamicHeader(BitWriter &w, bool final, int literalCount, int distanceCount,
                             const std::vector<LengthOp> &ops,
                             const std::vector<int> &codeLengthLengths = everyCodeLengthSymbol(),
                             int codeLengthCount = 19) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.put(final, 1);
    w.put(2, 2);
    w.put((uint32_t)(literalCount - 257), 5);
    w.put((uint32_t)(distanceCount - 1), 5);
    w.put((uint32_t)(codeLengthCount - 4), 4);
    for (int i = 0; i < codeLengthCount; i++) w.put((uint32_t)codeLengthLengths[(size_t)order[i]], 3);
    HuffmanCode cl(codeLengthLengths);
    static const int extraBits[3] = {2, 3, 7};
    for (const LengthOp &op : ops) {
        cl.put(w, op.symbol);
        if (op.symbol >= 16) w.put((uint32_t)op.extra, extraBits[op.symbol - 16]);
    }
}

// Lengths for `count` symbols: the given ones set, all others 0.
inline std::vector<int> lengthsOf(size_t count, const std::vector<std::pair<int, int>> &set) {
    std::vector<int> l(count, 0);
    for (auto &p : set) l[(size_t)p.first] = p.second;
    return l;
}

inline std::vector<int> concat(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace inflatetest
