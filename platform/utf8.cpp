// The one UTF-8 reader: strict, so that an overlong or surrogate form never
// reaches a file name; and the writer that only ever makes what it reads.
// Calls nothing above the seam.
#include "platform/utf8.h"

uint32_t nextCodePoint(const char **text) {
    const uint8_t *p = (const uint8_t *)*text;
    uint32_t c = *p++;
    if (c >= 0x80) {
        // Lead bytes C0 and C1 can only start overlong forms, F5 and up only
        // code points past U+10FFFF.
        if (c < 0xC2 || c > 0xF4) return SFX_BAD_UTF8;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        c &= 0x3Fu >> more;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return SFX_BAD_UTF8;   // the terminator stops here too
            c = c << 6 | (*p & 0x3F);
        }
        // A form longer than needed: below 0x800 in three bytes, below
        // 0x10000 in four (the lead bytes already rule it out in two).
        if ((c >> (5 * more + 1)) == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return SFX_BAD_UTF8;
    }
    *text = (const char *)p;
    return c;
}

int32_t decodeUtf8(const char *text, uint16_t *out, uint32_t capacity) {
    uint32_t count = 0;
    if (capacity == 0) return -1;
    while (*text) {
        uint32_t c = nextCodePoint(&text);
        // A text that cannot be held whole leaves none of itself: a prefix
        // would read as a shorter text that means something else.
        if (c == SFX_BAD_UTF8 || count + (c >= 0x10000 ? 2 : 1) >= capacity) {
            out[0] = 0;
            return -1;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out[count++] = (uint16_t)(0xD800 | c >> 10);
            c = 0xDC00 | (c & 0x3FF);
        }
        out[count++] = (uint16_t)c;
    }
    out[count] = 0;
    return (int32_t)count;
}

// The basic plane only: no OEM code page has a character beyond it, and a
// surrogate fails rather than become UTF-8 that no strict reader takes.
bool encodeUtf8(const uint16_t *text, char *out, uint32_t capacity) {
    char *end = out + capacity;
    for (;;) {
        uint32_t c = *text++;
        int more = (c >= 0x80) + (c >= 0x800);   // continuation bytes
        if (c - 0xD800 < 0x800 || end - out <= more) return false;
        // A lead byte has a one bit for each byte of its sequence (0xC0,
        // 0xE0), then the character's top bits.
        *out++ = (char)(more ? 0xFF80 >> more | c >> 6 * more : c);
        while (more--) *out++ = (char)(0x80 | (c >> 6 * more & 0x3F));
        if (!c) return true;
    }
}
