// Small bounded text helpers for the engine. The stub has no C library, and
// every fixed buffer in the engine has a known capacity: these never write
// past it and say so when the text did not fit.
#pragma once
#include <stdint.h>

uint32_t textLength(const char *text);
// Copies source into target (capacity bytes, terminator included); false and
// an untouched target when it would not fit.
bool copyText(char *target, uint32_t capacity, const char *source);
// Appends source behind the text already in target; false and an untouched
// target when the result would not fit.
bool appendText(char *target, uint32_t capacity, const char *source);
bool isSeparator(char c);
// Overwrites a block with zeros in a way the optimiser may not drop, for
// secrets about to go out of scope or back to the allocator.
void wipeBytes(void *block, uint32_t size);   // '\' or '/', the separators of archive names

// The UTF-8 reader lives below the seam, which needs it for wide names.
#include "platform/utf8.h"

// Little-endian fields of the records read from the archive.
static inline uint16_t fieldWord(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t fieldLong(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
