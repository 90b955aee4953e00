// Raw Deflate (RFC 1951) through nextByte into the sliding window, handed on
// through writeWindow.
#pragma once
#include <stdint.h>

int inflateStream();   // 0 ok, 1 or 2 on bad data

// Keeps the fast loop from running. The results are the same either way; the
// tests and the fuzz target set it to check exactly that. (Zero by default, so
// the stub's file carries no data section for it.)
extern bool inflateCarefulOnly;

// One slot of a Huffman lookup table. A table of 2^n slots is allocated as
// 2^n + 1 entries: the first is a header whose `table` is the next allocation
// of the same build (every table of a build forms one chain from the root),
// and references to a table point at the entry after the header.
struct HuffmanEntry {
    uint8_t op;     // 0..13 length/distance with op extra bits, 15 end of block,
                    // 16 literal, 17..32 link (op - 16 bits index `table`), 99 invalid
    uint8_t bits;   // code bits consumed at this level (a link: the build's first-level width)
    union {
        uint16_t value;        // literal, base length or base distance
        HuffmanEntry *table;   // link and header entries
    };
};

// The block decoders; each returns 0 at the end of its block, 1 or 2 on bad data.
int inflateBlock(int *finalBlock);
int inflateStored();
int inflateFixed();
int inflateDynamic();
int inflateCodes(const HuffmanEntry *literals, const HuffmanEntry *distances,
                 int32_t literalWidth, int32_t distanceWidth);

// 0 built, 1 incomplete (built; the caller releases it), 2 over-subscribed
// (nothing allocated). All lengths 0: no table (*root 0) and width 0.
// *width goes in as the wanted first-level width and comes back as the one used.
int buildHuffmanTable(const uint16_t *lengths, uint32_t symbolCount, uint32_t simpleCount,
                      const uint16_t *base, const uint16_t *extra, HuffmanEntry **root,
                      int32_t *width);
void freeHuffmanTable(HuffmanEntry *root);   // accepts 0
