// The long-path form of a wide path (the \\?\ prefix and the tidying the
// system no longer does for such a path). Text only: no system call.
#include "platform/long_path.h"

static bool isSlash(uint16_t unit) { return unit == '\\' || unit == '/'; }

uint32_t extendedPathForm(const uint16_t *path, uint16_t *out, uint32_t capacity) {
    if (capacity < 12) return 0;
    out[0] = out[1] = out[3] = '\\';
    out[2] = '?';
    uint32_t n;
    const uint16_t *p = path;
    if ((uint16_t)((p[0] | 0x20) - 'a') < 26 && p[1] == ':' && isSlash(p[2])) {
        out[4] = p[0];
        out[5] = ':';
        n = 6;
        p += 2;
    } else if (isSlash(p[0]) && isSlash(p[1]) && p[2] != '?' && p[2] != '.') {   // no server name starts with '.'
        out[4] = 'U';
        out[5] = 'N';
        out[6] = 'C';
        n = 7;
        p += 1;
    } else {
        return 0;
    }
    uint32_t rootEnd = n + 1;   // the root keeps its separator: \\?\C:\ .
    // p is at a separator: each component is copied behind one '\', a run of
    // separators counting as one.
    for (;;) {
        while (isSlash(*p)) ++p;
        if (!*p) break;
        const uint16_t *start = p;
        while (*p && !isSlash(*p)) ++p;
        uint32_t length = (uint32_t)(p - start);
        // "." is the folder it stands in, as a plain path takes it.
        if (start[0] == '.' && length == 1) continue;
        if (start[0] == '.' && length == 2 && start[1] == '.') return 0;
        if (n + 1 + length >= capacity) return 0;
        out[n++] = '\\';
        for (uint32_t i = 0; i < length; ++i) out[n++] = start[i];
    }
    if (n < rootEnd) out[n++] = '\\';
    out[n] = 0;
    return n;
}
