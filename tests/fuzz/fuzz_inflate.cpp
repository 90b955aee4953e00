// Fuzz target: the Deflate decoder in memory mode over arbitrary bytes, into a
// fixed-size target with guard bytes behind it. It must never crash, read past
// its input, write past the target, or run on without end; it must decode
// alike with its fast loop and without it; and it must agree with zlib: both
// refuse the input or both give the same bytes. (A fault both our loops share,
// such as a reference to before the stream's start, only shows against zlib.)
//
// Built with libFuzzer by the fuzz configuration. For a plain build (any
// compiler, no libFuzzer) define SFX_FUZZ_STANDALONE and pass input files:
//     c++ -std=c++17 -DSFX_FUZZ_STANDALONE -I. tests/fuzz/fuzz_inflate.cpp <engine sources> -lz
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "engine/inflate.h"
#include "engine/session.h"

namespace {

const size_t kTargetSize = 1 << 16;
const size_t kGuardSize = 64;
const uint8_t kGuardByte = 0xA5;

}  // namespace

namespace {

struct Run {
    int result;   // inflateStream's result; -1 when it unwound instead
    size_t written;
};

Run decode(const uint8_t *data, size_t size, uint8_t *window, uint8_t *target, bool fast) {
    // A fresh window each time, so that every input replays alone.
    memset(window, 0, SFX_WINDOW_ALLOC);
    memset(target + kTargetSize, kGuardByte, kGuardSize);
    session.window = window;
    session.memoryMode = 1;
    session.inputPos = data;
    session.inputLeft = (int32_t)size;
    session.outputPos = target;
    session.outputLimit = target + kTargetSize;
    session.outputFill = 0;
    inflateCarefulOnly = !fast;

    // A failed table allocation unwinds here ("not enough memory").
    Run run = {-1, 0};
    RecoveryPoint point;
    session.recovery = &point;
    if (SFX_SETJMP(point) == 0) run.result = inflateStream();
    run.written = (size_t)(session.outputPos - target);
    session.memoryMode = 0;
    session.recovery = 0;
    inflateCarefulOnly = false;

    for (size_t i = 0; i < kGuardSize; i++)
        if (target[kTargetSize + i] != kGuardByte) abort();
    return run;
}

// zlib, raw Deflate, into the same room plus one byte to tell "more".
size_t reference(const uint8_t *data, size_t size, uint8_t *target, bool *ok) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)size;
    z.next_out = target;
    z.avail_out = (uInt)(kTargetSize + 1);
    *ok = inflate(&z, Z_FINISH) == Z_STREAM_END;
    size_t written = kTargetSize + 1 - z.avail_out;
    inflateEnd(&z);
    return written;
}

}  // namespace

// The fast loop and the careful one must agree on every input: the same
// result and the same bytes; and with zlib, as far as the target's room goes
// (beyond it our memory mode drops what does not fit).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static uint8_t *window = (uint8_t *)calloc(1, SFX_WINDOW_ALLOC);
    static uint8_t *fastTarget = (uint8_t *)malloc(kTargetSize + kGuardSize);
    static uint8_t *plainTarget = (uint8_t *)malloc(kTargetSize + kGuardSize);
    static char messages[SFX_MESSAGE_BUFFER_SIZE];
    session.messageBuffer = messages;

    Run fast = decode(data, size, window, fastTarget, true);
    Run plain = decode(data, size, window, plainTarget, false);
    if (fast.result != plain.result || fast.written != plain.written ||
        memcmp(fastTarget, plainTarget, fast.written) != 0)
        abort();

    static uint8_t *zlibTarget = (uint8_t *)malloc(kTargetSize + 1);
    bool zlibOk;
    size_t zlibWritten = reference(data, size, zlibTarget, &zlibOk);
    if (zlibWritten > kTargetSize) {
        if (fast.written != kTargetSize || memcmp(fastTarget, zlibTarget, kTargetSize) != 0) abort();
    } else if ((fast.result == 0) != zlibOk ||
               (zlibOk && (fast.written != zlibWritten || memcmp(fastTarget, zlibTarget, zlibWritten) != 0))) {
        abort();
    }
    return 0;
}

#ifdef SFX_FUZZ_STANDALONE
#include <stdio.h>

#include <vector>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        FILE *f = fopen(argv[i], "rb");
        if (!f) {
            fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> bytes;
        int c;
        while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
        fclose(f);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        printf("%s: ok\n", argv[i]);
    }
    return 0;
}
#endif
