// The Deflate decoder: against zlib on generated data, and on small hand-made
// streams for each error and each boundary of the window and the bit reader.
#include "inflate_support.h"

using namespace inflatetest;

namespace {

struct Setting {
    const char *name;
    int level;
    int strategy;
};
const Setting kSettings[] = {
    {"level 0", 0, Z_DEFAULT_STRATEGY}, {"level 1", 1, Z_DEFAULT_STRATEGY},
    {"level 6", 6, Z_DEFAULT_STRATEGY}, {"level 9", 9, Z_DEFAULT_STRATEGY},
    {"fixed", 6, Z_FIXED},              {"huffman only", 6, Z_HUFFMAN_ONLY},
    {"rle", 6, Z_RLE},
};

void expectSame(const Bytes &expected, const Bytes &actual) {
    ASSERT_EQ(expected.size(), actual.size());
    size_t at = 0;
    while (at < expected.size() && expected[at] == actual[at]) at++;
    EXPECT_EQ(at, expected.size()) << "first difference at byte " << at;
}

}  // namespace

// --- against zlib ---------------------------------------------------------------

TEST(InflateAgainstZlib, EverySettingAroundWindowBoundaries) {
    const size_t sizes[] = {0, 1, 258, 32767, 32768, 32769, 65536 + 5, 200000};
    for (const Setting &setting : kSettings) {
        for (size_t size : sizes) {
            SCOPED_TRACE(std::string(setting.name) + ", " + std::to_string(size) + " bytes");
            Bytes data = sampleData(size, (uint32_t)size + 7);
            Decoded d = inflateInMemory(zlibDeflate(data, setting.level, setting.strategy), size + 16);
            EXPECT_EQ(d.result, 0);
            expectSame(data, d.output);
        }
    }
}

TEST(InflateAgainstZlib, MultiMegabyteStreams) {
    const size_t size = 4u << 20;
    Bytes data = sampleData(size, 99);
    for (int level : {0, 1, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        Decoded d = inflateInMemory(zlibDeflate(data, level, Z_DEFAULT_STRATEGY), size);
        EXPECT_EQ(d.result, 0);
        expectSame(data, d.output);
    }
}

// The entry path takes its bytes in 2048-byte refills, so codes, stored-block
// runs and block headers straddle refill boundaries here.
TEST(InflateAgainstZlib, EntryPathAcrossInputRefills) {
    Bytes data = sampleData(300000, 5);
    for (const Setting &setting : kSettings) {
        SCOPED_TRACE(setting.name);
        EntryRun run = inflateThroughEntryPath(zlibDeflate(data, setting.level, setting.strategy));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.size, data.size());
        EXPECT_EQ(run.crc, crcOf(data));
    }
}

// --- the fast loop and its hand-over ----------------------------------------------

namespace {

// Decodes with the fast loop and without it; both must give the same result
// and the same bytes.
Decoded inflateBothWays(const Bytes &stream, size_t capacity) {
    Decoded fast = inflateInMemory(stream, capacity);
    inflateCarefulOnly = true;
    Decoded plain = inflateInMemory(stream, capacity);
    inflateCarefulOnly = false;
    EXPECT_EQ(fast.result, plain.result);
    EXPECT_TRUE(fast.output == plain.output) << "fast " << fast.output.size() << " bytes, plain "
                                             << plain.output.size();
    return fast;
}

Bytes noise(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t &b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = (uint8_t)state;
    }
    return out;
}

}  // namespace

// The last symbols of every stream are decoded by the careful loop once fewer
// than the fast loop's margin of input bytes are left. Streams of every length
// over a range put that hand-over at every bit position of the last symbols,
// and cuts near the end must fail alike both ways.
TEST(InflateFastLoop, HandsOverNearTheEndOfTheInput) {
    const Setting settings[] = {{"level 9", 9, Z_DEFAULT_STRATEGY},
                                {"fixed", 6, Z_FIXED},
                                {"huffman only", 6, Z_HUFFMAN_ONLY},
                                {"rle", 6, Z_RLE}};
    Bytes data = sampleData(6000, 31);
    for (const Setting &setting : settings) {
        for (size_t size = 0; size <= 400; size++) {
            SCOPED_TRACE(std::string(setting.name) + ", " + std::to_string(size) + " bytes");
            Bytes piece(data.begin(), data.begin() + (ptrdiff_t)size);
            Decoded d = inflateBothWays(zlibDeflate(piece, setting.level, setting.strategy), size + 16);
            EXPECT_EQ(d.result, 0);
            EXPECT_TRUE(d.output == piece);
        }
        Bytes stream = zlibDeflate(data, setting.level, setting.strategy);
        for (size_t cut = 1; cut <= 24; cut++) {
            SCOPED_TRACE(std::string(setting.name) + ", " + std::to_string(cut) + " bytes cut off");
            Decoded d = inflateBothWays(Bytes(stream.begin(), stream.end() - (ptrdiff_t)cut), data.size());
            EXPECT_EQ(d.result, 1);
            EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), data.begin()));
        }
    }
}

// The fast loop stops 261 bytes before the window's end, so that no match it
// copies, after up to two literals, can reach the end. Here long matches (258 bytes at distance 1 and at
// distance 300) start at every position from just before that limit to past
// the end of the window, in memory and through the entry path's writes.
TEST(InflateFastLoop, HandsOverNearTheWindowEnd) {
    const size_t window = SFX_WINDOW_SIZE;
    Bytes block = noise(300, 3);
    for (size_t start = window - 266; start <= window + 1; start++) {
        SCOPED_TRACE("matches from " + std::to_string(start));
        Bytes data = noise(start, (uint32_t)start);
        data.insert(data.end(), 600, 'z');
        for (int i = 0; i < 4; i++) data.insert(data.end(), block.begin(), block.end());
        for (int level : {1, 9}) {
            Bytes stream = zlibDeflate(data, level, Z_DEFAULT_STRATEGY);
            Decoded d = inflateBothWays(stream, data.size());
            EXPECT_EQ(d.result, 0);
            EXPECT_TRUE(d.output == data);
            if (start % 16 == 0) {
                EntryRun run = inflateThroughEntryPath(stream);
                EXPECT_EQ(run.result, 0);
                EXPECT_EQ(run.size, data.size());
                EXPECT_EQ(run.crc, crcOf(data));
            }
        }
    }
}

// --- the CRC ----------------------------------------------------------------------

// The CRC takes sixteen bytes a turn and the rest one at a time: every length
// around the turn, from every alignment, in one piece and split anywhere,
// must give zlib's value.
TEST(Crc32, EveryLengthAlignmentAndSplit) {
    const ExtractSession saved = session;
    buildCrcTable();
    Bytes data = sampleData(64, 5);
    for (size_t start = 0; start < 8; start++) {
        for (size_t length = 0; start + length <= data.size(); length++) {
            Bytes piece(data.begin() + (ptrdiff_t)start, data.begin() + (ptrdiff_t)(start + length));
            for (size_t split = 0; split <= length; split += 7) {
                session.crc = 0xFFFFFFFFu;
                crc32Update(data.data() + start, (uint32_t)split);
                crc32Update(data.data() + start + split, (uint32_t)(length - split));
                ASSERT_EQ(~session.crc, crcOf(piece)) << "start " << start << " length " << length;
            }
        }
    }
    session = saved;
}

// --- stored blocks --------------------------------------------------------------

TEST(InflateStored, EmptyBlocksAndLengthChecks) {
    struct Case {
        const char *name;
        Bytes stream;
        int result;
        Bytes output;
    };
    BitWriter emptyFinal, emptyThenData, badLength, emptyBadLength;
    emptyFinal.putStored({}, true);
    emptyThenData.putStored({}, false);
    emptyThenData.putStored({'o', 'k'}, true);
    badLength.put(1, 1);
    badLength.put(0, 2);
    badLength.align();
    badLength.put(3, 16);
    badLength.put(0xFFFC ^ 0x0100, 16);
    badLength.put(0x636261, 24);
    emptyBadLength.put(1, 1);
    emptyBadLength.put(0, 2);
    emptyBadLength.align();
    emptyBadLength.put(0, 16);
    emptyBadLength.put(0, 16);
    const Case cases[] = {
        {"empty final block", emptyFinal.bytes, 0, {}},
        {"empty block, then data", emptyThenData.bytes, 0, {'o', 'k'}},
        {"NLEN not the complement", badLength.bytes, 1, {}},
        {"LEN 0 with NLEN 0", emptyBadLength.bytes, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = inflateInMemory(c.stream, 100);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.output, c.output);
    }
}

namespace {

// A literal code whose first level is 9 bits wide while its end-of-block code
// is 2 bits: 'a' 1 bit, end of block 2, 'b'..'h' 3..9, 'i' 9. Decoding the end
// of a block can thus leave whole bytes of what follows in the bit buffer.
std::vector<int> wideLiteralLengths() {
    std::vector<std::pair<int, int>> set = {{'a', 1}, {256, 2}, {'i', 9}};
    for (int i = 0; i < 7; i++) set.push_back({'b' + i, 3 + i});
    return lengthsOf(257, set);
}

}  // namespace

// After a compressed block the stored block starts at the next byte boundary,
// and its LEN may already sit in the bit buffer.
TEST(InflateStored, AfterCompressedBlockStartsAtByteBoundary) {
    std::vector<int> literals = wideLiteralLengths();
    HuffmanCode lit(literals);
    for (int count = 0; count < 8; count++) {
        SCOPED_TRACE(std::to_string(count) + " literals before");
        BitWriter w;
        putDynamicHeader(w, false, 257, 1, plainLengths(concat(literals, {0})));
        Bytes expected(count, 'a');
        for (int i = 0; i < count; i++) lit.put(w, 'a');
        lit.put(w, 256);
        w.putStored({'s', 't', 'o', 'r', 'e', 'd'}, true);
        for (char c : std::string("stored")) expected.push_back((uint8_t)c);
        Decoded d = inflateInMemory(w.bytes, 100);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.output, expected);
    }
}

// --- block headers and dynamic code descriptions ----------------------------------

namespace {

// The literal/length code used by the dynamic blocks below: 'a' 1 bit, end of
// block 2 bits, length symbol 257 (length 3) 2 bits. Its data "a" + (3, 1) + end
// decodes to "aaaa".
std::vector<int> smallLiteralLengths(size_t count = 258) {
    return lengthsOf(count, {{'a', 1}, {256, 2}, {257, 2}});
}

void putSmallData(BitWriter &w, const std::vector<int> &literalLengths,
                  const std::vector<int> &distanceLengths) {
    HuffmanCode literals(literalLengths), distances(distanceLengths);
    literals.put(w, 'a');
    literals.put(w, 257);
    distances.put(w, 0);
    literals.put(w, 256);
}

Bytes dynamicBlock(const std::vector<int> &literalLengths, const std::vector<int> &distanceLengths) {
    BitWriter w;
    putDynamicHeader(w, true, (int)literalLengths.size(), (int)distanceLengths.size(),
                     plainLengths(concat(literalLengths, distanceLengths)));
    putSmallData(w, literalLengths, distanceLengths);
    return w.bytes;
}

}  // namespace

TEST(InflateHeaders, RefusedBlockTypesAndCounts) {
    struct Case {
        const char *name;
        Bytes stream;
        int result;
    };
    BitWriter type3;
    type3.put(1, 1);
    type3.put(3, 2);
    type3.put(0xFFFF, 16);
    auto counts = [](int literalCount, int distanceCount) {
        BitWriter w;
        putDynamicHeader(w, true, literalCount, distanceCount,
                         plainLengths(std::vector<int>((size_t)(literalCount + distanceCount), 5)));
        return w.bytes;
    };
    const Case cases[] = {
        {"block type 3", type3.bytes, 2},
        {"HLIT field 30", counts(287, 1), 1},
        {"HLIT field 31", counts(288, 1), 1},
        {"HDIST field 30", counts(257, 31), 1},
        {"HDIST field 31", counts(257, 32), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inflateInMemory(c.stream, 100).result, c.result);
    }
    // The largest counts allowed decode.
    std::vector<int> literals = smallLiteralLengths(286), distances = lengthsOf(30, {{0, 1}});
    Decoded d = inflateInMemory(dynamicBlock(literals, distances), 100);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.output, Bytes({'a', 'a', 'a', 'a'}));
}

TEST(InflateHeaders, CodeLengthRepeats) {
    // 258 literal/length lengths and 4 distance lengths; the list ends in a
    // run of zeros (symbol 17) for the last three distance lengths.
    std::vector<int> literals = smallLiteralLengths();
    std::vector<LengthOp> head = {{18, 97 - 11}, {1, 0}, {18, 138 - 11}, {18, 20 - 11}, {2, 0}, {2, 0}, {1, 0}};
    struct Case {
        const char *name;
        std::vector<LengthOp> ops;
        int result;
    };
    auto with = [&head](std::vector<LengthOp> tail) {
        std::vector<LengthOp> ops = head;
        ops.insert(ops.end(), tail.begin(), tail.end());
        return ops;
    };
    const Case cases[] = {
        {"zeros fill the list exactly", with({{17, 0}}), 0},
        {"zeros pass the list by one", with({{17, 1}}), 1},
        {"previous length repeated past the list", with({{16, 1}}), 1},
        {"long zero run past the list", with({{18, 0}}), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        putDynamicHeader(w, true, 258, 4, c.ops);
        putSmallData(w, literals, {1, 0, 0, 0});
        Decoded d = inflateInMemory(w.bytes, 100);
        EXPECT_EQ(d.result, c.result);
        if (c.result == 0) EXPECT_EQ(d.output, Bytes({'a', 'a', 'a', 'a'}));
    }

    // A repeat may run from the literal/length lengths into the distance ones:
    // the 2 of symbol 256 is repeated for 257 and for distance codes 0..3.
    BitWriter across;
    putDynamicHeader(across, true, 258, 4,
                     {{18, 97 - 11}, {1, 0}, {18, 138 - 11}, {18, 20 - 11}, {2, 0}, {16, 2}});
    putSmallData(across, literals, {2, 2, 2, 2});
    EXPECT_EQ(inflateInMemory(across.bytes, 100).output, Bytes({'a', 'a', 'a', 'a'}));
}

// Symbol 16 repeats 0 when it comes first (symbols 0, 1 and 2 get no code) and
// after a run of zeros (the 16 inside the zeros of 98..255). Had it repeated
// anything else, the codes would shift or be over-subscribed.
TEST(InflateHeaders, RepeatOfPreviousLengthFirstOrAfterZeros) {
    std::vector<int> literals = lengthsOf(258, {{3, 2}, {'a', 2}, {256, 2}, {257, 2}});
    std::vector<LengthOp> ops = {{16, 0}, {2, 0}, {18, 93 - 11}, {2, 0}, {18, 138 - 11},
                                 {17, 7}, {16, 3}, {17, 1}, {2, 0}, {2, 0}, {1, 0}};
    BitWriter w;
    putDynamicHeader(w, true, 258, 1, ops);
    HuffmanCode lit(literals), dist({1});
    lit.put(w, 3);
    lit.put(w, 'a');
    lit.put(w, 257);
    dist.put(w, 0);
    lit.put(w, 256);
    Decoded d = inflateInMemory(w.bytes, 100);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.output, Bytes({3, 'a', 'a', 'a', 'a'}));
}

TEST(InflateHeaders, IncompleteAndOverSubscribedCodes) {
    struct Case {
        const char *name;
        std::vector<int> literals, distances;
        int result;
    };
    const Case cases[] = {
        {"complete codes", smallLiteralLengths(), {1}, 0},
        {"single 1-bit distance code", smallLiteralLengths(), {1, 0}, 0},
        {"single 2-bit distance code", smallLiteralLengths(), {2, 0}, 1},
        {"incomplete distance code", smallLiteralLengths(), {1, 2, 0}, 1},
        {"over-subscribed distance code", smallLiteralLengths(), {1, 1, 1}, 2},
        {"incomplete literal code", lengthsOf(258, {{'a', 1}, {256, 2}, {257, 3}}), {1}, 1},
        {"over-subscribed literal code", lengthsOf(258, {{'a', 1}, {256, 2}, {257, 2}, {'b', 2}}), {1}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = inflateInMemory(dynamicBlock(c.literals, c.distances), 100);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.output, c.result == 0 ? Bytes({'a', 'a', 'a', 'a'}) : Bytes());
    }

    // The code-length code itself.
    struct CodeLengthCase {
        const char *name;
        std::vector<int> lengths;
        int result;
    };
    std::vector<int> incomplete = everyCodeLengthSymbol(), overSubscribed = everyCodeLengthSymbol();
    incomplete[18] = 6;
    overSubscribed[18] = 3;
    const CodeLengthCase codeLengthCases[] = {
        {"incomplete code-length code", incomplete, 1},
        {"over-subscribed code-length code", overSubscribed, 2},
    };
    for (const CodeLengthCase &c : codeLengthCases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        putDynamicHeader(w, true, 258, 1, {{1, 0}}, c.lengths);
        w.put(0, 32);
        EXPECT_EQ(inflateInMemory(w.bytes, 100).result, c.result);
    }
}

// A set whose lengths are all 0 has no table at all; reading a symbol through
// it ends the stream instead of looking into nothing.
TEST(InflateHeaders, SymbolsThroughMissingTables) {
    std::vector<int> literals = smallLiteralLengths();
    BitWriter literalsOnly, lengthWithoutDistances, noLiteralCodes, noCodeLengthCodes;

    putDynamicHeader(literalsOnly, true, 258, 1, plainLengths(concat(literals, {0})));
    HuffmanCode lit(literals);
    lit.put(literalsOnly, 'a');
    lit.put(literalsOnly, 256);

    putDynamicHeader(lengthWithoutDistances, true, 258, 1, plainLengths(concat(literals, {0})));
    lit.put(lengthWithoutDistances, 'a');
    lit.put(lengthWithoutDistances, 257);
    lengthWithoutDistances.put(0, 16);

    putDynamicHeader(noLiteralCodes, true, 257, 1, {{18, 138 - 11}, {18, 119 - 11}, {1, 0}});
    noLiteralCodes.put(0, 16);

    putDynamicHeader(noCodeLengthCodes, true, 257, 1, {}, std::vector<int>(19, 0), 4);
    noCodeLengthCodes.put(0, 16);

    EXPECT_EQ(inflateInMemory(literalsOnly.bytes, 100).output, Bytes({'a'}));
    EXPECT_EQ(inflateInMemory(lengthWithoutDistances.bytes, 100).result, 1);
    EXPECT_EQ(inflateInMemory(noLiteralCodes.bytes, 100).result, 1);
    EXPECT_EQ(inflateInMemory(noCodeLengthCodes.bytes, 100).result, 1);
}

// --- fixed blocks ----------------------------------------------------------------

// Literal/length symbols 286 and 287 and distance codes 30 and 31 exist in the
// fixed code but are invalid; what was decoded of the window is not handed over.
TEST(InflateFixed, InvalidSymbolsEndTheStream) {
    struct Case {
        const char *name;
        int lengthSymbol;
        int distanceSymbol;
    };
    const Case cases[] = {
        {"length symbol 286", 286, -1},
        {"length symbol 287", 287, -1},
        {"distance code 30", 257, 30},
        {"distance code 31", 257, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        putFixedLiteral(w, 'x');
        putFixedLiteral(w, c.lengthSymbol);
        if (c.distanceSymbol >= 0) putFixedDistance(w, c.distanceSymbol);
        putFixedLiteral(w, 256);
        Decoded d = inflateInMemory(w.bytes, 100);
        EXPECT_EQ(d.result, 1);
        EXPECT_TRUE(d.output.empty());
    }
}

// --- the window ------------------------------------------------------------------

namespace {

// A stored block brings the window to `prefix` bytes, then a fixed block adds
// one literal, copies `length` bytes from `distance` back and adds `trailing`
// literals: with enough of them the fast loop is the one that copies.
Bytes copyAfterPrefix(size_t prefix, int lengthSymbol, int lengthExtraBits, uint32_t lengthExtra,
                      int distanceSymbol, int distanceExtraBits, uint32_t distanceExtra,
                      Bytes *expected, size_t length, size_t distance, size_t trailing) {
    BitWriter w;
    Bytes data = sampleData(prefix, 3);
    for (size_t at = 0; at < data.size(); at += 65535) {
        size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
        w.putStored(Bytes(data.begin() + (ptrdiff_t)at, data.begin() + (ptrdiff_t)(at + n)), false);
    }
    w.put(1, 1);
    w.put(1, 2);
    putFixedLiteral(w, 'x');
    putFixedLiteral(w, lengthSymbol);
    w.put(lengthExtra, lengthExtraBits);
    putFixedDistance(w, distanceSymbol);
    w.put(distanceExtra, distanceExtraBits);
    for (size_t i = 0; i < trailing; i++) putFixedLiteral(w, 'y');
    putFixedLiteral(w, 256);
    *expected = data;
    expected->push_back('x');
    for (size_t i = 0; i < length; i++) expected->push_back((*expected)[expected->size() - distance]);
    expected->insert(expected->end(), trailing, 'y');
    return w.bytes;
}

}  // namespace

TEST(InflateWindow, CopiesSplitAtTheWindowEnd) {
    struct Case {
        const char *name;
        size_t prefix;
        int lengthSymbol, lengthBits;
        uint32_t lengthExtra;
        size_t length;
        int distanceSymbol, distanceBits;
        uint32_t distanceExtra;
        size_t distance;
    };
    const Case cases[] = {
        // Distance 1, length 258 (symbol 285): the destination crosses 32768.
        {"run over the end", 32700, 285, 0, 0, 258, 0, 0, 0, 1},
        {"run ending at the end", 32767 - 258, 285, 0, 0, 258, 0, 0, 0, 1},
        // Distance 100 right after the wrap: the source starts near the end.
        {"source wraps", 32768 + 9, 284, 5, 30, 257, 13, 5, 3, 100},
        // The farthest distance: every byte is copied onto itself.
        {"distance 32768", 40000, 284, 5, 30, 257, 29, 13, 8191, 32768},
        {"overlapping 7-byte pattern", 100, 284, 5, 30, 257, 5, 1, 0, 7},
        {"overlapping 9-byte pattern", 100, 284, 5, 30, 257, 6, 2, 0, 9},
        // Right after the wrap (position 10) the source lies in one piece at
        // the window's end: well inside it, ending exactly at its end, and a
        // match shorter than a word ending there.
        {"source in one piece at the end", 32768 + 9, 284, 5, 30, 257, 16, 7, 43, 300},
        {"source ending at the end", 32768 + 9, 284, 5, 30, 257, 16, 7, 10, 267},
        {"short source ending at the end", 32768 + 9, 257, 0, 0, 3, 7, 2, 0, 13},
    };
    for (const Case &c : cases) {
        // Once as the last symbols of the stream (the careful loop copies),
        // once with input after them (the fast loop copies).
        for (size_t trailing : {0, 24}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(trailing) + " literals after");
            Bytes expected;
            Bytes stream = copyAfterPrefix(c.prefix, c.lengthSymbol, c.lengthBits, c.lengthExtra,
                                           c.distanceSymbol, c.distanceBits, c.distanceExtra, &expected,
                                           c.length, c.distance, trailing);
            Decoded d = inflateBothWays(stream, expected.size());
            EXPECT_EQ(d.result, 0);
            expectSame(expected, d.output);
        }
    }
}

// 'a', 127 copies of (258, distance 1), 'b': exactly 32768 bytes, so the window
// is handed over full when its last byte is written and nothing follows.
TEST(InflateWindow, ExactlyOneWindow) {
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    putFixedLiteral(w, 'a');
    for (int i = 0; i < 127; i++) {
        putFixedLiteral(w, 285);
        putFixedDistance(w, 0);
    }
    putFixedLiteral(w, 'b');
    putFixedLiteral(w, 256);
    Bytes expected(32767, 'a');
    expected.push_back('b');
    Decoded d = inflateInMemory(w.bytes, 40000);
    EXPECT_EQ(d.result, 0);
    expectSame(expected, d.output);
}

// A reference to before the start of the stream would copy what the window
// still holds from an earlier entry: refused as damaged data, as zlib refuses
// it ("invalid distance too far back"), by both loops. The fast loop takes the
// reference when enough input follows it; the careful loop when it is near
// the end or alone.
TEST(InflateWindow, ReferenceBeforeTheStartIsRefused) {
    struct Case {
        int literalsBefore, literalsAfter, distanceSymbol, extra;
    } cases[] = {{1, 0, 4, 0}, {1, 0, 29, 8191}, {40, 40, 29, 8191}, {40, 40, 12, 0}, {3, 40, 3, 0}};
    for (const Case &c : cases) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        for (int i = 0; i < c.literalsBefore; ++i) putFixedLiteral(w, 'x');
        putFixedLiteral(w, 257);   // length 3
        putFixedDistance(w, c.distanceSymbol);
        w.put((uint32_t)c.extra, c.distanceSymbol < 4 ? 0 : c.distanceSymbol / 2 - 1);
        for (int i = 0; i < c.literalsAfter; ++i) putFixedLiteral(w, 'y');
        putFixedLiteral(w, 256);
        for (bool careful : {false, true}) {
            inflateCarefulOnly = careful;
            Decoded d = inflateInMemory(w.bytes, 1000);
            inflateCarefulOnly = false;
            EXPECT_NE(d.result, 0) << c.literalsBefore << " literals, distance symbol " << c.distanceSymbol
                                   << (careful ? " (careful loop)" : "");
            for (uint8_t b : d.output) EXPECT_NE(b, 0) << "a byte from before the stream";
        }
    }
    // Three bytes back after three bytes is the stream's own: still accepted.
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    for (int i = 0; i < 3; ++i) putFixedLiteral(w, 'a' + i);
    putFixedLiteral(w, 257);
    putFixedDistance(w, 2);   // distance 3
    putFixedLiteral(w, 256);
    Decoded d = inflateInMemory(w.bytes, 100);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.output, Bytes({'a', 'b', 'c', 'a', 'b', 'c'}));
}

// --- the end of the data ----------------------------------------------------------

// The last code ends in the last bit of the last byte, but the lookup before it
// fills the bit buffer to 9 bits, past the end of the data.
TEST(InflateEndOfData, StreamEndingInItsLastBit) {
    std::vector<int> literals = wideLiteralLengths();
    BitWriter w;
    putDynamicHeader(w, true, 257, 1, plainLengths(concat(literals, {0})));
    HuffmanCode lit(literals);
    lit.put(w, 'i');
    Bytes expected = {'i'};
    do {
        lit.put(w, 'a');
        expected.push_back('a');
    } while ((w.bitLength + 2) % 8 != 0);
    lit.put(w, 256);
    ASSERT_EQ(w.bitLength % 8, 0u);
    Decoded d = inflateInMemory(w.bytes, 100);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.output, expected);
}

// Once the decoder consumes bits from past the end of its data, the stream is
// over. Here a fixed block is cut after a 0xFF byte: repeats of that byte would
// decode as literal 0xFF without end.
TEST(InflateEndOfData, ConsumingBitsPastTheEndStopsTheStream) {
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    w.put(0x1F, 5);
    w.put(0xFF, 8);
    EntryRun run = inflateThroughEntryPath(w.bytes, 64);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.size, 0u);

    // Cut inside the end-of-block code: its last two bits would come from the
    // repeated byte (whose low bits are zero), so the block cannot end well.
    BitWriter cutEnd;
    cutEnd.put(1, 1);
    cutEnd.put(1, 2);
    putFixedLiteral(cutEnd, 'A');
    putFixedLiteral(cutEnd, 256);
    ASSERT_EQ(cutEnd.bytes.size(), 3u);
    ASSERT_EQ(cutEnd.bytes[1] & 3, 0);
    Decoded d = inflateInMemory(Bytes(cutEnd.bytes.begin(), cutEnd.bytes.begin() + 2), 100);
    EXPECT_EQ(d.result, 1);
    EXPECT_TRUE(d.output.empty());

    // Every cut of a real stream ends with 1, and what was written is a prefix
    // of the data.
    Bytes data = sampleData(70000, 11);
    for (const Setting &setting : kSettings) {
        Bytes stream = zlibDeflate(data, setting.level, setting.strategy);
        for (size_t cut : {(size_t)0, (size_t)1, (size_t)2, stream.size() / 3, stream.size() / 2,
                           stream.size() - 2, stream.size() - 1}) {
            SCOPED_TRACE(std::string(setting.name) + ", cut at " + std::to_string(cut));
            EntryRun t = inflateThroughEntryPath(Bytes(stream.begin(), stream.begin() + (ptrdiff_t)cut), 64);
            EXPECT_EQ(t.result, 1);
            ASSERT_LE(t.size, data.size());
            EXPECT_EQ(t.crc, crcOf(Bytes(data.begin(), data.begin() + (ptrdiff_t)t.size)));
        }
    }
}

TEST(InflateEndOfData, MemoryTargetNeverOverrun) {
    Bytes data = sampleData(100000, 17);
    for (size_t capacity : {(size_t)0, (size_t)1, (size_t)2047, (size_t)2048, (size_t)40000}) {
        SCOPED_TRACE(std::to_string(capacity) + " bytes of room");
        Decoded d = inflateInMemory(zlibDeflate(data, 6, Z_DEFAULT_STRATEGY), capacity);
        ASSERT_EQ(d.output.size(), capacity);
        EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), data.begin()));
    }
}

// --- unwinding out of a block ------------------------------------------------------

// The user aborts at the first write, inside a dynamic block: the unwind passes
// the code that releases the block's tables. Under the leak checker the tables
// must not be lost, and the next stream must still decode (releasing them).
TEST(InflateUnwind, AbortInsideABlockKeepsTablesReleasable) {
    Bytes data = sampleData(100000, 23);
    Bytes stream = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    EntryRun aborted = inflateThroughEntryPath(stream, 1);
    EXPECT_EQ(aborted.result, -1);
    EXPECT_EQ(userScript.pumpCalls, 1);

    EntryRun next = inflateThroughEntryPath(stream);
    EXPECT_EQ(next.result, 0);
    EXPECT_EQ(next.crc, crcOf(data));
}
