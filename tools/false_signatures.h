// The byte strings no compressed stream in front of the archive may hold:
// the ZIP record signatures (a tool scanning the finished file would find a
// false record) and the configuration record's signature (the builder and
// the stub's image check take the first one they find). Host-side only: the
// resource generator and sfxbuild judge their streams by it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct FalseSignature {
    uint8_t bytes[8];
    size_t length;
};

static const FalseSignature falseSignatures[] = {
    {{'P', 'K', 3, 4}, 4}, {{'P', 'K', 1, 2}, 4}, {{'P', 'K', 5, 6}, 4}, {{'P', 'K', 7, 8}, 4},
    {{'P', 'K', '0', '0'}, 4}, {{'Q', 'O', 'R', 1, 's', 'f', 'x', 2}, 8},
};

// Where the first false signature in data[0, size) starts, or size when none.
inline size_t falseSignatureAt(const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; i++)
        for (const FalseSignature &s : falseSignatures)
            if (i + s.length <= size && memcmp(data + i, s.bytes, s.length) == 0) return i;
    return size;
}

// Whether data ends with the first bytes of a signature, which whatever
// follows it in the file could complete.
inline bool endsWithSignatureStart(const uint8_t *data, size_t size) {
    for (const FalseSignature &s : falseSignatures)
        for (size_t n = 1; n < s.length && n <= size; n++)
            if (memcmp(data + size - n, s.bytes, n) == 0) return true;
    return false;
}
