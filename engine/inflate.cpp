// Raw Deflate (RFC 1951). Bytes come one at a time through nextByte; output
// collects in the 32 KiB sliding window and is handed to writeWindow each time
// the window fills and once at the end of the stream. It never reads the file
// nor writes it: the byte source and the output stage do, so the same decoder
// serves the archive and the image's compressed resources.
//
// Format notes:
// - Bits are taken least significant first, so Huffman codes arrive first bit
//   first and the lookup tables are indexed by bit-reversed codes.
// - Every table is built for one block and released at the end of that block;
//   even the fixed-code tables are rebuilt for each fixed block, so the decoder
//   holds no memory between blocks beyond the window.
// - Lookups fill the bit buffer to the full first-level width, which near the
//   end of a stream can reach past the last byte. nextByte then delivers
//   nothing and the byte fetched before is shifted in again. Such bits are
//   harmless as long as they are only looked at; session.phantomBits counts
//   them, and a stream that actually consumes one is corrupt (truncated or
//   garbage) and ends with 1. Without that check a damaged stream could keep
//   producing output from repeats of its last byte until the disk filled.
#include "engine/inflate.h"

#include "engine/byte_source.h"
#include "engine/errors.h"
#include "engine/output_stage.h"
#include "engine/session.h"
#include "image/messages.h"
#include "image/resources.h"
#include "platform/platform.h"

namespace {

// The longest code a table can hold. Code lengths come from 3-bit fields
// (0..7) or from the code-length alphabet (0..15); the builder accepts 16 as
// well so that its count array covers every length it could be handed.
constexpr uint32_t MAX_CODE_BITS = 16;

constexpr uint32_t LITERAL_SYMBOLS = 288;   // 286 usable plus two that only the fixed code lists
constexpr uint32_t DISTANCE_SYMBOLS = 30;
constexpr uint32_t CODE_LENGTH_SYMBOLS = 19;

// A dynamic block lists at most 286 + 30 lengths: larger HLIT or HDIST fields
// are refused before any length is read, and a repeat that would run past the
// announced count is refused before it is written. The same array first holds
// the 19 lengths of the code-length code.
constexpr uint32_t MAX_LISTED_LENGTHS = 286 + DISTANCE_SYMBOLS;
static_assert(MAX_LISTED_LENGTHS >= CODE_LENGTH_SYMBOLS, "code-length lengths must fit");

// The builder is handed at most 288 symbols (the fixed literal/length code);
// its list of coded symbols is sized for that.
static_assert(LITERAL_SYMBOLS >= DISTANCE_SYMBOLS && LITERAL_SYMBOLS >= CODE_LENGTH_SYMBOLS,
              "the largest alphabet bounds every build");

// First-level lookup widths. Wider first levels mean fewer links followed per
// symbol but larger tables to build for every block.
constexpr int32_t DYNAMIC_LITERAL_WIDTH = 9;
constexpr int32_t DYNAMIC_DISTANCE_WIDTH = 6;
constexpr int32_t FIXED_LITERAL_WIDTH = 7;
constexpr int32_t FIXED_DISTANCE_WIDTH = 5;
constexpr int32_t CODE_LENGTH_WIDTH = 7;

// The largest table a build can allocate: 2^16 entries and its header.
static_assert(((1ull << MAX_CODE_BITS) + 1) * sizeof(HuffmanEntry) <= 0xFFFFFFFFull,
              "a table's size fits the allocator's argument");

constexpr uint32_t WINDOW_SIZE = SFX_WINDOW_SIZE;
constexpr uint32_t WINDOW_MASK = WINDOW_SIZE - 1;
static_assert((WINDOW_SIZE & WINDOW_MASK) == 0, "positions wrap with a mask");
static_assert(SFX_WINDOW_ALLOC >= WINDOW_SIZE, "the decoder uses the first 32768 bytes");

// Entry kinds, in the op field.
constexpr uint8_t OP_END_OF_BLOCK = 15;
constexpr uint8_t OP_LITERAL = 16;
constexpr uint8_t OP_LINK = 16;   // op - OP_LINK bits index the next-level table
constexpr uint8_t OP_INVALID = 99;

const uint16_t bitMasks[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
static_assert(sizeof bitMasks / sizeof bitMasks[0] == MAX_CODE_BITS + 1, "a mask per width");

const uint8_t codeLengthOrder[CODE_LENGTH_SYMBOLS] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length symbols 257..287. Symbols 286 and 287 take an extra-bits value of 99,
// which the builder turns into invalid entries: the fixed code lists them, but
// a stream may not use them.
const uint16_t lengthBase[31] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
const uint16_t lengthExtra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
static_assert(sizeof lengthBase / sizeof lengthBase[0] == LITERAL_SYMBOLS - 257,
              "one length entry per symbol above the simple ones");

const uint16_t distanceBase[DISTANCE_SYMBOLS] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t distanceExtra[DISTANCE_SYMBOLS] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The tables of the block being decoded. A failure can unwind out of the
// block while they are held (a write error or the user's abort inside
// writeWindow, or no memory for the distance table), past the code that would
// release them; they are then released when the next stream starts, or by the
// failed build itself.
HuffmanEntry *blockCodeLengths;
HuffmanEntry *blockLiterals;
HuffmanEntry *blockDistances;

void releaseBlockTables() {
    freeHuffmanTable(blockCodeLengths);
    freeHuffmanTable(blockLiterals);
    freeHuffmanTable(blockDistances);
    blockCodeLengths = 0;
    blockLiterals = 0;
    blockDistances = 0;
}

// The bit reader lives in locals of each decoder: bitBuffer, bitCount,
// phantom, and the input cursor in..inEnd (the part of the byte source's
// buffer not yet taken). Bytes are taken straight from the buffer while it
// lasts, exactly as nextByte would hand them over, and through nextByte
// otherwise; syncInput tells the byte source what was taken before any call
// that may read it and before the decoder returns.
inline void syncInput(const uint8_t *in, const uint8_t *inEnd) {
    if (in == session.inputPos) return;
    session.fetchedByte = in[-1];
    session.inputPos = in;
    session.inputLeft = (int32_t)(inEnd - in);
}

inline const uint8_t *inputEnd() {
    return session.inputLeft > 0 ? session.inputPos + session.inputLeft : session.inputPos;
}

// Past the end nothing new arrives: fetchedByte still holds the byte before,
// which goes in again, and its 8 bits are counted as phantom.
uint32_t takeThroughNextByte(const uint8_t *&in, const uint8_t *&inEnd, uint32_t &phantom) {
    syncInput(in, inEnd);
    if (nextByte(&session.fetchedByte) == 0) phantom += 8;
    in = session.inputPos;
    inEnd = inputEnd();
    return session.fetchedByte;
}

}  // namespace

#define READER_LOCALS                              \
    uint32_t bitBuffer = session.bitBuffer;        \
    uint32_t bitCount = session.bitCount;          \
    uint32_t phantom = session.phantomBits;        \
    const uint8_t *in = session.inputPos;          \
    const uint8_t *inEnd = inputEnd()
#define SAVE_READER()                                  \
    do {                                               \
        session.bitBuffer = bitBuffer;                 \
        session.bitCount = (uint16_t)bitCount;         \
        session.phantomBits = (uint16_t)phantom;       \
        syncInput(in, inEnd);                          \
    } while (0)
#define NEED_BITS(n)                                                        \
    while (bitCount < (uint32_t)(n)) {                                      \
        uint32_t byte_ = in < inEnd ? *in++ : takeThroughNextByte(in, inEnd, phantom); \
        bitBuffer |= byte_ << bitCount;                                     \
        bitCount += 8;                                                      \
    }
#define DROP_BITS(n)          \
    do {                      \
        bitBuffer >>= (n);    \
        bitCount -= (n);      \
    } while (0)
// From a table entry that links to a sub-table down to the entry that ends
// the code; an invalid code ends the block's decoding with result 1.
#define FOLLOW_LINKS()                                         \
    while (op > OP_LINK) {                                     \
        if (op == OP_INVALID) goto done;                       \
        DROP_BITS(entry->bits);                                \
        op -= OP_LINK;                                         \
        NEED_BITS(op);                                         \
        entry = entry->table + (bitBuffer & bitMasks[op]);     \
        op = entry->op;                                        \
    }
// Once more bits have been dropped than real ones were fetched, the stream has
// run past the end of its data: every further bit is a repeat of the last byte.
#define CONSUMED_PAST_END() (bitCount < phantom)

void freeHuffmanTable(HuffmanEntry *root) {
    while (root) {
        HuffmanEntry *header = root - 1;
        root = header->table;
        platformFree(header);
    }
}

int buildHuffmanTable(const uint16_t *lengths, uint32_t symbolCount, uint32_t simpleCount,
                      const uint16_t *base, const uint16_t *extra, HuffmanEntry **root,
                      int32_t *width) {
    uint32_t count[MAX_CODE_BITS + 1] = {0};
    for (uint32_t s = 0; s < symbolCount; s++) count[lengths[s]]++;

    *root = 0;
    if (count[0] == symbolCount) {
        *width = 0;
        return 0;
    }
    uint32_t minLen = 1;
    while (count[minLen] == 0) minLen++;
    uint32_t maxLen = MAX_CODE_BITS;
    while (count[maxLen] == 0) maxLen--;
    int32_t lookup = *width;
    if (lookup < (int32_t)minLen) lookup = (int32_t)minLen;
    if (lookup > (int32_t)maxLen) lookup = (int32_t)maxLen;
    *width = lookup;

    // Count the unused code patterns level by level; a negative count means
    // more codes than patterns. This runs before any allocation so that an
    // over-subscribed set leaves nothing to release.
    int32_t left = 1 << minLen;
    for (uint32_t k = minLen; k < maxLen; k++) {
        left -= (int32_t)count[k];
        if (left < 0) return 2;
        left <<= 1;
    }
    left -= (int32_t)count[maxLen];
    if (left < 0) return 2;

    // Symbols with a code, by length and then by symbol: canonical order.
    uint16_t sorted[LITERAL_SYMBOLS];
    uint32_t offset[MAX_CODE_BITS + 1];
    offset[minLen] = 0;
    for (uint32_t k = minLen; k < maxLen; k++) offset[k + 1] = offset[k] + count[k];
    for (uint32_t s = 0; s < symbolCount; s++)
        if (lengths[s] != 0) sorted[offset[lengths[s]]++] = (uint16_t)s;
    uint32_t listed = symbolCount - count[0];

    // Pad the set to completeness with codes of the longest length; they become
    // invalid entries. Every table slot is then written, so no zero-filled
    // entry is ever met while decoding.
    uint32_t unusedPatterns = (uint32_t)left;
    count[maxLen] += unusedPatterns;

    // Each level advances by `lookup` bits and needs a code longer than the
    // bits resolved above it, so with codes of at most 16 bits and a width of at
    // least 1 there are at most 16 levels.
    //
    // Why no store leaves its table: a table is opened for the first code under
    // a new prefix, and that code has zeros above the prefix (stepping a
    // bit-reversed code carries into the prefix only by clearing every bit
    // above it). Its width is at least the bits that code needs at this level,
    // and it is narrower than `lookup` only when no longer code exists or the
    // codes of the lengths it covers fill its prefix completely, so no longer
    // code, and no link, ever lands in it. A padded set is complete, which is
    // what makes this hold; the fuzz target checks it under the sanitizers.
    HuffmanEntry *levelTable[MAX_CODE_BITS];
    uint32_t levelPattern[MAX_CODE_BITS];
    int32_t level = -1;
    int32_t resolved = -lookup;   // code bits resolved by the tables above the current one
    HuffmanEntry *current = 0;    // the table most recently opened
    uint32_t currentSize = 0;
    HuffmanEntry *lastInChain = 0;
    uint32_t nextListed = 0;
    uint32_t code = 0;   // bit-reversed: its first bit in bit 0
    HuffmanEntry entry;
    entry.op = OP_INVALID;
    entry.bits = 0;
    entry.table = 0;

    for (uint32_t k = minLen; k <= maxLen; k++) {
        for (uint32_t remaining = count[k]; remaining > 0; remaining--) {
            while ((int32_t)k > resolved + lookup) {
                level++;
                resolved += lookup;
                uint32_t limit = maxLen - (uint32_t)resolved;
                if (limit > (uint32_t)lookup) limit = (uint32_t)lookup;
                // Smallest table that the codes sharing this prefix fill
                // completely: widen while the codes of the next length cannot
                // use up the patterns still free.
                uint32_t bits = k - (uint32_t)resolved;
                if ((1u << bits) > remaining && bits < limit) {
                    uint32_t free = (1u << bits) - remaining;
                    for (;;) {
                        bits++;
                        if (bits >= limit) break;
                        free <<= 1;
                        uint32_t atLength = count[(uint32_t)resolved + bits];
                        if (free <= atLength) break;
                        free -= atLength;
                    }
                }
                // bits <= 16: either the code's own bits at this level or at
                // most `lookup`, itself at most the longest code.
                uint32_t size = 1u << bits;
                HuffmanEntry *block =
                    (HuffmanEntry *)platformAlloc((size + 1) * (uint32_t)sizeof(HuffmanEntry));
                if (!block) {
                    freeHuffmanTable(*root);
                    *root = 0;
                    releaseBlockTables();
                    reportFatal(messageTextOr(MSG_NO_MEMORY, SFX_NO_MEMORY_TEXT));
                }
                HuffmanEntry *table = block + 1;
                if (lastInChain)
                    lastInChain[-1].table = table;
                else
                    *root = table;
                lastInChain = table;
                current = table;
                currentSize = size;
                levelTable[level] = table;
                if (level > 0) {
                    levelPattern[level] = code & bitMasks[resolved];
                    // Zeros above the prefix: this index is below 2^lookup,
                    // and the table above is that wide (see above).
                    HuffmanEntry link;
                    link.op = (uint8_t)(OP_LINK + bits);
                    link.bits = (uint8_t)lookup;
                    link.table = table;
                    levelTable[level - 1][code >> (resolved - lookup)] = link;
                } else {
                    levelPattern[0] = 0;
                }
            }

            uint32_t levelBits = k - (uint32_t)resolved;
            entry.bits = (uint8_t)levelBits;
            if (nextListed >= listed) {
                entry.op = OP_INVALID;   // a padding code; value kept from the entry before
            } else {
                uint32_t symbol = sorted[nextListed++];
                if (symbol < simpleCount) {
                    entry.op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                    entry.value = (uint16_t)symbol;
                } else {
                    entry.op = (uint8_t)extra[symbol - simpleCount];
                    entry.value = base[symbol - simpleCount];
                }
            }
            for (uint32_t at = code >> resolved; at < currentSize; at += 1u << levelBits)
                current[at] = entry;

            uint32_t bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code |= bit;

            while ((code & bitMasks[resolved]) != levelPattern[level]) {
                level--;
                resolved -= lookup;
            }
        }
    }
    return unusedPatterns != 0 && maxLen != 1 ? 1 : 0;
}

// Copies one piece of a back-reference inside the window, byte by byte in
// ascending order as far as anyone can tell: a source that overlaps the bytes
// being written repeats them. The piece never crosses the end of the window,
// and nothing beyond it is touched, because the bytes there are the oldest of
// the window and a later reference may still ask for them.
static inline void copyInWindow(uint8_t *to, const uint8_t *from, uint32_t count) {
    if (from < to && (uint32_t)(to - from) < 8) {
        if (to - from == 1) {
            __builtin_memset(to, *from, count);
            return;
        }
        while (count--) *to++ = *from++;
        return;
    }
    if (from == to) return;   // distance 32768: every byte lands on itself
    // From here the source is at least 8 bytes behind, or ahead (where it only
    // reads bytes not yet rewritten), so 8 bytes at a time give the same result.
    if (count >= 8 && from < to) {
        // The last word is copied to end exactly at the piece's end, over
        // bytes already written with the same values: its source lies at
        // least 8 bytes behind it, so it is final already. (A source ahead
        // could have been overwritten by then, so it takes the loop below.)
        const uint8_t *lastFrom = from + count - 8;
        uint8_t *lastTo = to + count - 8;
        while (count > 8) {
            uint64_t word;
            __builtin_memcpy(&word, from, 8);
            __builtin_memcpy(to, &word, 8);
            to += 8;
            from += 8;
            count -= 8;
        }
        uint64_t word;
        __builtin_memcpy(&word, lastFrom, 8);
        __builtin_memcpy(lastTo, &word, 8);
        return;
    }
    while (count >= 8) {
        uint64_t word;
        __builtin_memcpy(&word, from, 8);
        __builtin_memcpy(to, &word, 8);
        to += 8;
        from += 8;
        count -= 8;
    }
    while (count--) *to++ = *from++;
}

bool inflateCarefulOnly;

// The fast loop's bit buffer is a machine word (32 bits in the stub, 64
// natively), refilled a whole word at a time straight from the input buffer:
// one unaligned little-endian load, then as many whole bytes counted as fit.
// Bits loaded above the count are the true next bits of the input, so a later
// refill that ORs the same bytes over them changes nothing.
typedef uintptr_t FastBits;
constexpr uint32_t FAST_WORD_BITS = sizeof(FastBits) * 8;

// The loop runs only while a whole symbol, its worst case, cannot run out of
// room: a literal/length code of at most 15 bits with 5 extra bits and a
// distance code of at most 15 bits with 13 extra takes at most three refills
// of a 32-bit word, each moving at most 3 bytes on and loading 4; a 64-bit
// word loads 8 once, or twice after literals, the second time at most 7 bytes
// on. 16 bytes of input cover all of these. The longest turn, two literals and
// a match of 258 bytes, must end before the window does, so that no write can
// fall due inside.
constexpr uint32_t FAST_INPUT_MARGIN = 16;
constexpr uint32_t FAST_WINDOW_LIMIT = WINDOW_SIZE - 261;
// The 64-bit loop's word copies may reach up to 7 bytes past the window's last
// byte (reading, or writing back what they read): the allocation's slack.
static_assert(SFX_WINDOW_ALLOC >= WINDOW_SIZE + 7, "room for a word's overhang");

#define FAST_REFILL()                                                \
    do {                                                             \
        FastBits word_;                                              \
        __builtin_memcpy(&word_, in, sizeof word_);                  \
        fastBuffer |= word_ << fastCount;                            \
        in += (FAST_WORD_BITS - 1 - fastCount) >> 3;                 \
        fastCount |= FAST_WORD_BITS - 8;                             \
    } while (0)
#define FAST_NEED(n)                       \
    do {                                   \
        if (fastCount < (uint32_t)(n)) FAST_REFILL(); \
    } while (0)
#define FAST_DROP(n)           \
    do {                       \
        fastBuffer >>= (n);    \
        fastCount -= (n);      \
    } while (0)
// From a table entry that links to a sub-table down to the entry that ends
// the code; an invalid code ends the fast loop with result 1.
#define FAST_FOLLOW_LINKS()                                    \
    while (op > OP_LINK) {                                     \
        if (op == OP_INVALID) {                                \
            fastResult = 1;                                    \
            goto fastDone;                                     \
        }                                                      \
        FAST_DROP(entry->bits);                                \
        op -= OP_LINK;                                         \
        entry = entry->table + (fastBuffer & bitMasks[op]);    \
        op = entry->op;                                        \
    }

// What inflateCodes keeps in locals, handed to the fast loop and back.
struct FastReader {
    const uint8_t *in;
    const uint8_t *inEnd;
    uint32_t bitBuffer;
    uint32_t bitCount;
    uint32_t windowPos;
};

// The same decoding as inflateCodes' careful loop, without a bounds check per
// symbol: the loop's condition guarantees the input and the window's room.
// Every bit taken here is a real one, so no phantom check either. Returns 0 at
// the end of the block, 1 on bad data, -1 when the careful loop takes over.
// Natively it stays a function of its own, where its few locals get the
// machine's registers to themselves.
// Most of an extraction's time is spent here, and the stub, built for size,
// would otherwise take about a third longer over it in 32-bit code (measured
// under Wine against this loop built for speed) for some 1,150 bytes saved.
#if UINTPTR_MAX > 0xFFFFFFFFu
__attribute__((noinline))
#elif defined(SFX_FREESTANDING)
__attribute__((optimize("O2")))
#endif
static int decodeFast(FastReader &r, const HuffmanEntry *literals, const HuffmanEntry *distances,
                      uint32_t literalMask, uint32_t distanceMask) {
    // Few live values, so that none waits in memory: the input and output
    // cursors with their last safe positions, the bit buffer, the tables.
    const uint8_t *in = r.in;
    const uint8_t *const inLast = r.inEnd - FAST_INPUT_MARGIN;
    uint8_t *const window = session.window;
    uint8_t *out = window + r.windowPos;
    uint8_t *const outLast = window + FAST_WINDOW_LIMIT;
    FastBits fastBuffer = r.bitBuffer;
    uint32_t fastCount = r.bitCount;
    const uint32_t windowFilled = session.windowFilled;   // the fast loop never wraps the window
    int fastResult = -1;
    do {
        FAST_REFILL();
        const HuffmanEntry *entry = literals + (fastBuffer & literalMask);
        uint32_t op = entry->op;
        if (op == OP_LITERAL) {
            FAST_DROP(entry->bits);
            *out++ = (uint8_t)entry->value;
            if (FAST_WORD_BITS < 64) continue;
            // A refill leaves at least 56 bits and a literal found in the
            // first level takes at most 15, so two more such literals need no
            // refill. Anything else is decoded from the entry already looked
            // up, after a refill: a refill only adds bits above those held,
            // and reads at most 15 bytes on from where this turn began.
            entry = literals + (fastBuffer & literalMask);
            op = entry->op;
            if (op == OP_LITERAL) {
                FAST_DROP(entry->bits);
                *out++ = (uint8_t)entry->value;
                entry = literals + (fastBuffer & literalMask);
                op = entry->op;
                if (op == OP_LITERAL) {
                    FAST_DROP(entry->bits);
                    *out++ = (uint8_t)entry->value;
                    continue;
                }
            }
            FAST_REFILL();
        }
        FAST_FOLLOW_LINKS();
        FAST_DROP(entry->bits);
        if (op == OP_LITERAL) {
            *out++ = (uint8_t)entry->value;
            continue;
        }
        if (op == OP_END_OF_BLOCK) {
            fastResult = 0;
            goto fastDone;
        }
        uint32_t length = entry->value + (uint32_t)(fastBuffer & bitMasks[op]);
        FAST_DROP(op);

        // A 64-bit refill covers the whole symbol, its worst case 48 bits.
        if (FAST_WORD_BITS < 64) FAST_NEED(MAX_CODE_BITS - 1);
        entry = distances + (fastBuffer & distanceMask);
        op = entry->op;
        FAST_FOLLOW_LINKS();
        FAST_DROP(entry->bits);
        if (FAST_WORD_BITS < 64) FAST_NEED(op);
        uint32_t distance = entry->value + (uint32_t)(fastBuffer & bitMasks[op]);
        FAST_DROP(op);
        uint32_t windowPos = (uint32_t)(out - window);
        if (distance > windowPos && !windowFilled) {
            fastResult = 1;   // before the stream's first byte, as in the careful loop
            goto fastDone;
        }
        if (FAST_WORD_BITS >= 64 && distance > windowPos && windowPos - distance + WINDOW_SIZE + length <= WINDOW_SIZE) {
            // From before position 0, in one piece at the window's end: the
            // source lies ahead of the target, so words taken in ascending
            // order are read before anything can overwrite them. A last
            // partial word is merged into the word already there, as below;
            // the window's slack bytes take the word's overhang.
            const uint8_t *from = out + WINDOW_SIZE - distance;
            uint8_t *to = out;
            uint32_t left = length;
            uint64_t word;
            for (; left >= 8; left -= 8, to += 8, from += 8) {
                __builtin_memcpy(&word, from, 8);
                __builtin_memcpy(to, &word, 8);
            }
            if (left != 0) {
                uint64_t there, keep = ~(uint64_t)0 << (left * 8);
                __builtin_memcpy(&word, from, 8);
                __builtin_memcpy(&there, to, 8);
                word = (word & ~keep) | (there & keep);
                __builtin_memcpy(to, &word, 8);
            }
            out += length;
        } else if (distance > windowPos) {
            // From before position 0: round to the end of the window.
            uint32_t source = (uint16_t)(windowPos - distance);
            do {
                source &= WINDOW_MASK;
                uint32_t chunk = WINDOW_SIZE - (source > windowPos ? source : windowPos);
                if (chunk > length) chunk = length;
                length -= chunk;
                copyInWindow(window + windowPos, window + source, chunk);
                windowPos += chunk;
                source += chunk;
            } while (length != 0);
            out = window + windowPos;
        } else if (FAST_WORD_BITS >= 64 && (distance >= 8 || distance == 1)) {
            // A word at a time, each word read before any later one is
            // written: right when the source is at least a word behind, and
            // when it is one byte behind, as every byte is then that byte.
            // The last word is either placed to end exactly at the match's
            // end, over bytes already final, or, for a match shorter than a
            // word, merged into the word already there: the bytes after the
            // match are the window's oldest and may still be asked for. The
            // loop's window limit leaves room for that word.
            const uint8_t *from = out - distance;
            uint64_t word;
            __builtin_memcpy(&word, from, 8);
            if (distance == 1) word = (word & 0xFF) * 0x0101010101010101ull;
            if (length < 8) {
                uint64_t there, keep = ~(uint64_t)0 << (length * 8);
                __builtin_memcpy(&there, out, 8);
                word = (word & ~keep) | (there & keep);
                __builtin_memcpy(out, &word, 8);
            } else {
                uint8_t *end = out + length;
                uint8_t *to = out;
                if (distance == 1) {
                    for (; to < end - 8; to += 8) __builtin_memcpy(to, &word, 8);
                } else {
                    for (; to < end - 8; to += 8, from += 8) {
                        __builtin_memcpy(&word, from, 8);
                        __builtin_memcpy(to, &word, 8);
                    }
                    __builtin_memcpy(&word, end - 8 - distance, 8);
                }
                __builtin_memcpy(end - 8, &word, 8);
            }
            out += length;
        } else {
            copyInWindow(out, out - distance, length);
            out += length;
        }
    } while (out <= outLast && in <= inLast);
fastDone:
    // Whole bytes loaded but not used go back to the input, so that at most
    // 23 bits are left, as the careful loop may leave them; only bytes this
    // loop took can go back.
    uint32_t giveBack = fastCount >> 3;
    if (giveBack > (uint32_t)(in - r.in)) giveBack = (uint32_t)(in - r.in);
    in -= giveBack;
    fastCount -= giveBack * 8;
    r.in = in;
    r.bitBuffer = (uint32_t)(fastBuffer & (((FastBits)1 << fastCount) - 1));
    r.bitCount = fastCount;
    r.windowPos = (uint32_t)(out - window);
    return fastResult;
}

int inflateCodes(const HuffmanEntry *literals, const HuffmanEntry *distances,
                 int32_t literalWidth, int32_t distanceWidth) {
    // A set without codes has no table; its width is 0, and the stand-in's
    // one entry makes any symbol read through it invalid.
    static const HuffmanEntry noCodes[1] = {{OP_INVALID, 0, {0}}};
    if (!literals) literals = noCodes;
    if (!distances) distances = noCodes;

    READER_LOCALS;
    uint32_t windowPos = session.windowPos;
    uint8_t *window = session.window;
    const uint32_t literalMask = bitMasks[literalWidth];
    const uint32_t distanceMask = bitMasks[distanceWidth];
    int result = 1;

    for (;;) {
        if (!inflateCarefulOnly && windowPos <= FAST_WINDOW_LIMIT && inEnd - in >= (ptrdiff_t)FAST_INPUT_MARGIN &&
            phantom == 0) {
            FastReader r = {in, inEnd, bitBuffer, bitCount, windowPos};
            int fastResult = decodeFast(r, literals, distances, literalMask, distanceMask);
            in = r.in;
            bitBuffer = r.bitBuffer;
            bitCount = r.bitCount;
            windowPos = r.windowPos;
            if (fastResult >= 0) {
                result = fastResult;
                goto done;
            }
            continue;
        }
        NEED_BITS(literalWidth);
        const HuffmanEntry *entry = literals + (bitBuffer & literalMask);
        uint32_t op = entry->op;
        FOLLOW_LINKS();
        DROP_BITS(entry->bits);
        if (CONSUMED_PAST_END()) goto done;

        if (op == OP_LITERAL) {
            window[windowPos++] = (uint8_t)entry->value;
            if (windowPos == WINDOW_SIZE) {
                writeWindow(WINDOW_SIZE);
                windowPos = 0;
                session.windowFilled = 1;
            }
            continue;
        }
        if (op == OP_END_OF_BLOCK) {
            result = 0;
            break;
        }

        NEED_BITS(op);
        uint32_t length = entry->value + (bitBuffer & bitMasks[op]);
        DROP_BITS(op);

        NEED_BITS(distanceWidth);
        entry = distances + (bitBuffer & distanceMask);
        op = entry->op;
        FOLLOW_LINKS();
        DROP_BITS(entry->bits);
        NEED_BITS(op);
        // 16-bit arithmetic, as positions are; the mask below brings a
        // reference from before position 0 round to the end of the window.
        uint32_t distance = entry->value + (bitBuffer & bitMasks[op]);
        DROP_BITS(op);
        if (CONSUMED_PAST_END()) goto done;
        // Before the stream's first byte the window still holds what an
        // earlier entry left there: a reference to it is damaged data.
        if (distance > windowPos && !session.windowFilled) goto done;
        uint32_t source = (uint16_t)(windowPos - distance);

        do {
            source &= WINDOW_MASK;
            uint32_t chunk = WINDOW_SIZE - (source > windowPos ? source : windowPos);
            if (chunk > length) chunk = length;
            length -= chunk;
            copyInWindow(window + windowPos, window + source, chunk);
            windowPos += chunk;
            source += chunk;
            if (windowPos == WINDOW_SIZE) {
                writeWindow(WINDOW_SIZE);
                windowPos = 0;
                session.windowFilled = 1;
            }
        } while (length != 0);
    }

done:
    SAVE_READER();
    session.windowPos = (uint16_t)windowPos;
    return result;
}

int inflateStored() {
    READER_LOCALS;
    uint32_t windowPos = session.windowPos;
    uint8_t *window = session.window;
    int result = 1;

    // Align to the next byte boundary; whole bytes already fetched stay.
    uint32_t partial = bitCount & 7;
    DROP_BITS(partial);
    NEED_BITS(16);
    uint32_t length = bitBuffer & 0xFFFF;
    DROP_BITS(16);
    NEED_BITS(16);
    if (length != (~bitBuffer & 0xFFFF)) goto done;
    DROP_BITS(16);
    if (CONSUMED_PAST_END()) goto done;

    while (length > 0) {
        if (bitCount == 0 && in < inEnd) {
            // The bit buffer is empty: take a run straight from the input
            // buffer, the same bytes nextByte would hand over one by one.
            uint32_t run = length;
            if (run > (uint32_t)(inEnd - in)) run = (uint32_t)(inEnd - in);
            if (run > WINDOW_SIZE - windowPos) run = WINDOW_SIZE - windowPos;
            __builtin_memcpy(window + windowPos, in, run);
            in += run;
            windowPos += run;
            length -= run;
        } else {
            NEED_BITS(8);
            window[windowPos++] = (uint8_t)bitBuffer;
            DROP_BITS(8);
            if (CONSUMED_PAST_END()) goto done;
            length--;
        }
        if (windowPos == WINDOW_SIZE) {
            writeWindow(WINDOW_SIZE);
            windowPos = 0;
            session.windowFilled = 1;
        }
    }
    result = 0;

done:
    SAVE_READER();
    session.windowPos = (uint16_t)windowPos;
    return result;
}

// Runs inflateCodes over a literal/length table that is already built and a
// distance table built here; releases both whatever happens.
static int decodeWithTables(HuffmanEntry *literals, int32_t literalWidth,
                            const uint16_t *distanceLengths, uint32_t distanceCount,
                            int32_t distanceWidth, bool acceptIncompleteDistances) {
    HuffmanEntry *distances;
    blockLiterals = literals;
    int result = buildHuffmanTable(distanceLengths, distanceCount, 0, distanceBase, distanceExtra,
                                   &distances, &distanceWidth);
    blockDistances = distances;
    if (result == 0 || (result == 1 && acceptIncompleteDistances))
        result = inflateCodes(literals, distances, literalWidth, distanceWidth);
    releaseBlockTables();
    return result;
}

int inflateFixed() {
    uint16_t lengths[LITERAL_SYMBOLS];
    uint32_t s = 0;
    for (; s < 144; s++) lengths[s] = 8;
    for (; s < 256; s++) lengths[s] = 9;
    for (; s < 280; s++) lengths[s] = 7;
    for (; s < LITERAL_SYMBOLS; s++) lengths[s] = 8;

    HuffmanEntry *literals;
    int32_t literalWidth = FIXED_LITERAL_WIDTH;
    int result = buildHuffmanTable(lengths, LITERAL_SYMBOLS, 257, lengthBase, lengthExtra,
                                   &literals, &literalWidth);
    if (result != 0) {
        freeHuffmanTable(literals);
        return result;
    }

    // 30 of the 32 five-bit codes are used; the other two become invalid
    // entries, so the incomplete result is expected here.
    for (s = 0; s < DISTANCE_SYMBOLS; s++) lengths[s] = 5;
    return decodeWithTables(literals, literalWidth, lengths, DISTANCE_SYMBOLS, FIXED_DISTANCE_WIDTH,
                            true);
}

// Reads the code lengths of a dynamic block into `lengths` (literal/length
// lengths first, distance lengths after them); 0 when they were read.
static int readCodeLengths(uint16_t *lengths, uint32_t *literalCount, uint32_t *distanceCount) {
    READER_LOCALS;
    HuffmanEntry *codeLengths = 0;
    int result = 1;

    NEED_BITS(5);
    *literalCount = 257 + (bitBuffer & 0x1F);
    DROP_BITS(5);
    NEED_BITS(5);
    *distanceCount = 1 + (bitBuffer & 0x1F);
    DROP_BITS(5);
    NEED_BITS(4);
    uint32_t codeLengthCount = 4 + (bitBuffer & 0xF);
    DROP_BITS(4);
    if (*literalCount > 286 || *distanceCount > DISTANCE_SYMBOLS) goto done;

    {
        uint32_t s = 0;
        for (; s < codeLengthCount; s++) {
            NEED_BITS(3);
            lengths[codeLengthOrder[s]] = (uint16_t)(bitBuffer & 7);
            DROP_BITS(3);
        }
        for (; s < CODE_LENGTH_SYMBOLS; s++) lengths[codeLengthOrder[s]] = 0;
    }
    if (CONSUMED_PAST_END()) goto done;

    {
        int32_t width = CODE_LENGTH_WIDTH;
        result = buildHuffmanTable(lengths, CODE_LENGTH_SYMBOLS, CODE_LENGTH_SYMBOLS, 0, 0,
                                   &codeLengths, &width);
        // A read error while the lengths are read unwinds out of here.
        blockCodeLengths = codeLengths;
        if (result != 0) goto done;
        result = 1;
        if (!codeLengths) goto done;   // no code-length codes: no length can be read

        const uint32_t total = *literalCount + *distanceCount;
        const uint32_t mask = bitMasks[width];
        uint32_t filled = 0;
        uint16_t previous = 0;
        while (filled < total) {
            NEED_BITS(width);
            const HuffmanEntry *entry = codeLengths + (bitBuffer & mask);
            DROP_BITS(entry->bits);
            uint32_t symbol = entry->value;
            if (symbol < 16) {
                lengths[filled++] = (uint16_t)symbol;
                previous = (uint16_t)symbol;
            } else {
                uint16_t repeated = 0;
                uint32_t repeat;
                if (symbol == 16) {
                    NEED_BITS(2);
                    repeat = 3 + (bitBuffer & 3);
                    DROP_BITS(2);
                    repeated = previous;
                } else if (symbol == 17) {
                    NEED_BITS(3);
                    repeat = 3 + (bitBuffer & 7);
                    DROP_BITS(3);
                } else {
                    NEED_BITS(7);
                    repeat = 11 + (bitBuffer & 0x7F);
                    DROP_BITS(7);
                }
                if (filled + repeat > total) goto done;
                while (repeat--) lengths[filled++] = repeated;
                previous = repeated;
            }
            if (CONSUMED_PAST_END()) goto done;
        }
        result = 0;
    }

done:
    freeHuffmanTable(codeLengths);
    blockCodeLengths = 0;
    SAVE_READER();
    return result;
}

int inflateDynamic() {
    uint16_t lengths[MAX_LISTED_LENGTHS];
    uint32_t literalCount, distanceCount;
    int result = readCodeLengths(lengths, &literalCount, &distanceCount);
    if (result != 0) return result;

    HuffmanEntry *literals;
    int32_t literalWidth = DYNAMIC_LITERAL_WIDTH;
    result = buildHuffmanTable(lengths, literalCount, 257, lengthBase, lengthExtra, &literals,
                               &literalWidth);
    if (result != 0) {
        freeHuffmanTable(literals);
        return result;
    }
    return decodeWithTables(literals, literalWidth, lengths + literalCount, distanceCount,
                            DYNAMIC_DISTANCE_WIDTH, false);
}

int inflateBlock(int *finalBlock) {
    READER_LOCALS;
    NEED_BITS(1);
    *finalBlock = (int)(bitBuffer & 1);
    DROP_BITS(1);
    NEED_BITS(2);
    uint32_t type = bitBuffer & 3;
    DROP_BITS(2);
    SAVE_READER();
    if (CONSUMED_PAST_END()) return 1;

    switch (type) {
        case 0: return inflateStored();
        case 1: return inflateFixed();
        case 2: return inflateDynamic();
        default: return 2;
    }
}

int inflateStream() {
    releaseBlockTables();
    session.windowPos = 0;
    session.windowFilled = 0;
    session.bitCount = 0;
    session.bitBuffer = 0;
    session.phantomBits = 0;
    int finalBlock;
    do {
        int result = inflateBlock(&finalBlock);
        if (result != 0) return result;
    } while (!finalBlock);
    writeWindow(session.windowPos);
    return 0;
}
