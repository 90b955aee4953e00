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

// 64-bit division, which i386 has no instruction for (the meter's percentage
// of a 32-bit total). Ours instead of libgcc's, whose copies would bring
// unwind tables into the image. Division by zero gives all ones instead of a
// fault: the callers guard against it, and the stub must never trap.
static unsigned long long divideUnsigned(unsigned long long dividend, unsigned long long divisor,
                                         unsigned long long *remainder) {
    if ((dividend >> 32) == 0 && (divisor >> 32) == 0 && divisor != 0) {
        unsigned low = (unsigned)dividend, by = (unsigned)divisor;
        *remainder = low % by;
        return low / by;
    }
    unsigned long long quotient = 0, rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= 1ull << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

static unsigned long long magnitude(long long value) {
    return value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
}

SFX_RUNTIME_ROUTINE unsigned long long __udivdi3(unsigned long long dividend, unsigned long long divisor) {
    unsigned long long rest;
    return divideUnsigned(dividend, divisor, &rest);
}

SFX_RUNTIME_ROUTINE unsigned long long __umoddi3(unsigned long long dividend, unsigned long long divisor) {
    unsigned long long rest;
    divideUnsigned(dividend, divisor, &rest);
    return rest;
}

SFX_RUNTIME_ROUTINE long long __divdi3(long long dividend, long long divisor) {
    unsigned long long rest;
    unsigned long long quotient = divideUnsigned(magnitude(dividend), magnitude(divisor), &rest);
    return (dividend < 0) != (divisor < 0) ? (long long)(0ull - quotient) : (long long)quotient;
}

SFX_RUNTIME_ROUTINE long long __moddi3(long long dividend, long long divisor) {
    unsigned long long rest;
    divideUnsigned(magnitude(dividend), magnitude(divisor), &rest);
    return dividend < 0 ? (long long)(0ull - rest) : (long long)rest;
}
