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

// UTF-8, read strictly: an overlong form, an encoded surrogate, a code point
// past U+10FFFF or a missing or stray continuation byte is an invalid
// sequence, never guessed at. nextCodePoint returns the character at *text and
// steps past it, or SFX_BAD_UTF8 without moving.
#define SFX_BAD_UTF8 0xFFFFFFFFu
uint32_t nextCodePoint(const char **text);
// Decodes a terminated UTF-8 text into UTF-16 with a terminator; -1 when the
// text is not valid or the units and terminator do not fit in capacity.
int32_t decodeUtf8(const char *text, uint16_t *out, uint32_t capacity);

// Little-endian fields of the records read from the archive.
static inline uint16_t fieldWord(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t fieldLong(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
