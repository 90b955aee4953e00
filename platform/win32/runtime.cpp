// The routines the compiler calls on its own (block copies, structure
// assignments, zero-initialised locals, comparisons it turns into memcmp),
// since the stub links no C runtime. Byte loops: the blocks the stub moves
// are 2 KiB at most outside the window copy, and size matters more than speed.
//
// The optimiser would recognise these loops as memset/memcpy and call
// ourselves; the attribute keeps it from doing that.
#include <stddef.h>

#define SFX_RUNTIME_ROUTINE extern "C" __attribute__((used, optimize("no-tree-loop-distribute-patterns")))

SFX_RUNTIME_ROUTINE void *memcpy(void *destination, const void *source, size_t count) {
    unsigned char *to = (unsigned char *)destination;
    const unsigned char *from = (const unsigned char *)source;
    while (count--)
        *to++ = *from++;
    return destination;
}

SFX_RUNTIME_ROUTINE void *memmove(void *destination, const void *source, size_t count) {
    unsigned char *to = (unsigned char *)destination;
    const unsigned char *from = (const unsigned char *)source;
    if (to < from) {
        while (count--)
            *to++ = *from++;
    } else if (to > from) {
        // Overlap with the destination above the source: copy from the end so
        // no byte is overwritten before it is read.
        to += count;
        from += count;
        while (count--)
            *--to = *--from;
    }
    return destination;
}

SFX_RUNTIME_ROUTINE void *memset(void *destination, int value, size_t count) {
    unsigned char *to = (unsigned char *)destination;
    while (count--)
        *to++ = (unsigned char)value;
    return destination;
}

SFX_RUNTIME_ROUTINE int memcmp(const void *left, const void *right, size_t count) {
    const unsigned char *a = (const unsigned char *)left;
    const unsigned char *b = (const unsigned char *)right;
    for (; count; --count, ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
    }
    return 0;
}

SFX_RUNTIME_ROUTINE size_t strlen(const char *text) {
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}
