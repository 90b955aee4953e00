// The ZIP CRC-32 (reflected 0xEDB88320, preset and complemented by callers).
// Only arithmetic: it knows no file, no entry and no message.
#include "engine/crc32.h"

#include "engine/session.h"

// Sixteen tables let the CRC take sixteen bytes a turn ("slicing"): still one
// table lookup per byte, but the sixteen lookups of a turn do not wait on each
// other, where the plain loop waits on the previous byte's result. Only the
// first four bytes of a turn depend on the CRC so far, so the longer the turn,
// the less of it waits; eight bytes a turn ran at half the speed.
// crcSlices[s][n] is the plain table's entry for n carried on through s more
// zero bytes, which is what a byte s places before the turn's last needs;
// crcSlices[0] is a copy of the plain table, so that one index reaches them
// all. They live outside the session so the cipher and the image check keep
// using session.crcTable alone. Uninitialised data: they cost the stub's file
// nothing.
static uint32_t crcSlices[16][256];

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        session.crcTable[n] = c;
        crcSlices[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = session.crcTable[n];
        for (int s = 1; s < 16; s++) {
            c = (c >> 8) ^ session.crcTable[c & 0xFF];
            crcSlices[s][n] = c;
        }
    }
}

#if defined(__x86_64__) && !defined(SFX_FREESTANDING)
// The native build, on a processor with carry-less multiplication, folds the
// data sixteen bytes at a time: a 128-bit piece, multiplied by the power of x
// that moves it onto a later piece (modulo the polynomial, bit-reflected like
// the CRC, as two 64-bit halves), is added to that piece, so the whole run
// shrinks to one piece, which a Barrett reduction turns into the CRC. Four
// pieces are folded side by side while 64 bytes or more are left.
#include <immintrin.h>

#define FOLD_MIN_LENGTH 64

__attribute__((target("pclmul,sse4.1"))) static inline __m128i foldOnto(__m128i piece, __m128i by, __m128i onto) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(piece, by, 0x00), _mm_clmulepi64_si128(piece, by, 0x11)),
                         onto);
}

__attribute__((target("pclmul,sse4.1"))) static inline __m128i load(const uint8_t *at) {
    return _mm_loadu_si128((const __m128i *)at);
}

// count: at least 64, a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) static uint32_t crc32Folded(uint32_t crc, const uint8_t *bytes,
                                                                      uint32_t count) {
    const __m128i by512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);   // 64 bytes on
    const __m128i by128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);   // 16 bytes on
    const __m128i by64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);   // mu, P
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128((int)crc));
    __m128i x2 = load(bytes + 16), x3 = load(bytes + 32), x4 = load(bytes + 48);
    for (bytes += 64, count -= 64; count >= 64; bytes += 64, count -= 64) {
        x1 = foldOnto(x1, by512, load(bytes));
        x2 = foldOnto(x2, by512, load(bytes + 16));
        x3 = foldOnto(x3, by512, load(bytes + 32));
        x4 = foldOnto(x4, by512, load(bytes + 48));
    }
    x1 = foldOnto(foldOnto(foldOnto(x1, by128, x2), by128, x3), by128, x4);
    for (; count >= 16; bytes += 16, count -= 16) x1 = foldOnto(x1, by128, load(bytes));
    // 128 bits to 64 (with the 32 zero bits a CRC appends), then to 32.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(by128, x1, 0x01), _mm_srli_si128(x1, 8));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64, 0x00), _mm_srli_si128(x1, 4));
    __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    __m128i product = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
    return (uint32_t)_mm_extract_epi32(_mm_xor_si128(x1, product), 1);
}

static bool canFold() {
    static int answer = -1;
    if (answer < 0) {
        __builtin_cpu_init();
        answer = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }
    return answer != 0;
}
#endif

static inline uint32_t littleEndian32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Every output byte passes here, and the turn is written out lookup by
// lookup rather than left to the optimiser: built for size, the stub kept
// the turn's loops rolled, with a count, a compare and a branch for every
// byte, and the CRC of a 256 MiB entry cost more than its decoding under
// emulated Wine. Written out, it takes under a third of that time there (and
// natively), for some 110 bytes of code.
#define SLICE(s, word, shift) crcSlices[s][((word) >> (shift)) & 0xFF]
#define SLICE_WORD(s, word) (SLICE(s + 3, word, 0) ^ SLICE(s + 2, word, 8) ^ SLICE(s + 1, word, 16) ^ SLICE(s, word, 24))
#if defined(SFX_FREESTANDING)
__attribute__((optimize("O2")))
#endif
void crc32Update(const uint8_t *bytes, uint32_t count) {
    const uint32_t *table = session.crcTable;
    uint32_t crc = session.crc;
#if defined(__x86_64__) && !defined(SFX_FREESTANDING)
    if (count >= FOLD_MIN_LENGTH && canFold()) {
        uint32_t folded = count & ~15u;
        crc = crc32Folded(crc, bytes, folded);
        bytes += folded;
        count -= folded;
    }
#endif
    while (count >= 16) {
        // Byte k of the turn (the CRC so far folded into the first four) is
        // 15 - k places before its last.
        uint32_t first = littleEndian32(bytes) ^ crc;
        crc = SLICE_WORD(12, first) ^ SLICE_WORD(8, littleEndian32(bytes + 4)) ^
              SLICE_WORD(4, littleEndian32(bytes + 8)) ^ SLICE_WORD(0, littleEndian32(bytes + 12));
        bytes += 16;
        count -= 16;
    }
    while (count--) crc = (crc >> 8) ^ table[(crc ^ *bytes++) & 0xFF];
    session.crc = crc;
}
