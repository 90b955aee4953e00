// Fuzz target: our Deflate decoder against zlib's. Every input is decoded by
// both (ours in memory mode, with its fast loop and without); they must both
// refuse it or both give the same bytes. A fault that our two loops share, such
// as a reference to bytes from before the stream's start, only shows here.
//
// Built with libFuzzer by the fuzz configuration, linked with zlib.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "engine/inflate.h"
#include "engine/session.h"

namespace {

const size_t kTargetSize = 1 << 16;

struct Result {
    bool ok;
    size_t size;
};

// A window that still holds bytes (as it would from an earlier entry), so
// that a reference before the start copies something visible.
Result ours(const uint8_t *data, size_t size, uint8_t *window, uint8_t *target, bool fast) {
    memset(window, 'W', SFX_WINDOW_ALLOC);
    session.window = window;
    session.memoryMode = 1;
    session.inputPos = data;
    session.inputLeft = (int32_t)size;
    session.outputPos = target;
    session.outputLimit = target + kTargetSize;
    session.outputFill = 0;
    inflateCarefulOnly = !fast;
    Result r = {false, 0};
    RecoveryPoint point;
    session.recovery = &point;
    if (SFX_SETJMP(point) == 0) r.ok = inflateStream() == 0;
    r.size = (size_t)(session.outputPos - target);
    session.memoryMode = 0;
    session.recovery = 0;
    inflateCarefulOnly = false;
    return r;
}

// zlib, raw Deflate, into the same room plus one byte to tell "more".
Result reference(const uint8_t *data, size_t size, uint8_t *target) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)size;
    z.next_out = target;
    z.avail_out = (uInt)(kTargetSize + 1);
    int status = inflate(&z, Z_FINISH);
    Result r = {status == Z_STREAM_END, kTargetSize + 1 - z.avail_out};
    inflateEnd(&z);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static uint8_t *window = (uint8_t *)calloc(1, SFX_WINDOW_ALLOC);
    static uint8_t *mine = (uint8_t *)malloc(kTargetSize);
    static uint8_t *theirs = (uint8_t *)malloc(kTargetSize + 1);
    static char messages[SFX_MESSAGE_BUFFER_SIZE];
    session.messageBuffer = messages;

    Result z = reference(data, size, theirs);
    // Output beyond the room is dropped by our memory mode and stops zlib:
    // such streams are compared as far as the room goes.
    bool overflow = z.size > kTargetSize;
    for (int fast = 0; fast < 2; ++fast) {
        Result r = ours(data, size, window, mine, fast != 0);
        if (overflow) {
            if (r.size != kTargetSize || memcmp(mine, theirs, kTargetSize) != 0) abort();
            continue;
        }
        if (r.ok != z.ok) abort();
        if (r.ok && (r.size != z.size || memcmp(mine, theirs, r.size) != 0)) abort();
    }
    return 0;
}
