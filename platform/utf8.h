// The UTF-8 reader that both seams and the engine use, and its writer. They
// sit below the seam: the platform code turns UTF-8 names into wide ones and
// wide ones into UTF-8 with them, and the platform never reaches up into the
// engine.
#pragma once
#include <stdint.h>

// UTF-8, read strictly: an overlong form, an encoded surrogate, a code point
// past U+10FFFF or a missing or stray continuation byte is an invalid
// sequence, never guessed at. nextCodePoint returns the character at *text and
// steps past it, or SFX_BAD_UTF8 without moving.
#define SFX_BAD_UTF8 0xFFFFFFFFu
uint32_t nextCodePoint(const char **text);
// Decodes a terminated UTF-8 text into UTF-16 with a terminator; -1 when the
// text is not valid or the units and terminator do not fit in capacity, and
// then out holds an empty text (when capacity allows one), never a prefix.
int32_t decodeUtf8(const char *text, uint16_t *out, uint32_t capacity);
// Encodes a terminated UTF-16 text of the basic plane as UTF-8 with a
// terminator; false at a surrogate or when the bytes and terminator do not fit
// in capacity, and then out is no text to read.
bool encodeUtf8(const uint16_t *text, char *out, uint32_t capacity);
