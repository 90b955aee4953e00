// Bounded text helpers: every copy and append is given its buffer's capacity
// and never writes past it.
#include "engine/text.h"

uint32_t textLength(const char *text) {
    uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

bool copyText(char *target, uint32_t capacity, const char *source) {
    uint32_t length = textLength(source);
    if (length >= capacity) return false;
    for (uint32_t i = 0; i <= length; ++i) target[i] = source[i];
    return true;
}

bool appendText(char *target, uint32_t capacity, const char *source) {
    uint32_t start = textLength(target);
    if (start >= capacity) return false;
    return copyText(target + start, capacity - start, source);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

void wipeBytes(void *block, uint32_t size) {
    volatile uint8_t *p = (volatile uint8_t *)block;
    for (uint32_t i = 0; i < size; ++i) p[i] = 0;
}
