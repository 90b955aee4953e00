#include "platform/long_path.h"

static bool isSlash(uint16_t unit) { return unit == '\\' || unit == '/'; }

static bool isDriveLetter(uint16_t unit) { return (unit | 0x20) >= 'a' && (unit | 0x20) <= 'z'; }

uint32_t extendedPathForm(const uint16_t *path, uint16_t *out, uint32_t capacity) {
    static const char extended[] = "\\\\?\\", unc[] = "UNC\\";
    uint32_t n = 0;
    const uint16_t *p = path;
    bool already = true;
    for (int i = 0; i < 4; ++i) already = already && path[i] == (uint16_t)extended[i];
    if (already) {
        for (; *p; ++p) {
            if (n + 1 >= capacity) return 0;
            out[n++] = *p;
        }
        out[n] = 0;
        return n;
    }
    if (capacity < 12) return 0;
    for (; n < 4; ++n) out[n] = (uint16_t)extended[n];
    uint32_t rootEnd;   // units of out that a trailing-separator cut may not reach into
    if (isDriveLetter(p[0]) && p[1] == ':' && isSlash(p[2])) {
        out[n++] = p[0];
        out[n++] = ':';
        out[n++] = '\\';
        p += 3;
        rootEnd = n;
    } else if (isSlash(p[0]) && isSlash(p[1]) && p[2] && !isSlash(p[2])) {
        for (int i = 0; i < 4; ++i) out[n++] = (uint16_t)unc[i];
        p += 2;
        rootEnd = n;
    } else {
        return 0;
    }
    // Component by component: each copied whole, then one separator.
    while (*p) {
        while (isSlash(*p)) ++p;
        if (!*p) break;
        const uint16_t *start = p;
        while (*p && !isSlash(*p)) ++p;
        uint32_t length = (uint32_t)(p - start);
        if (start[0] == '.' && (length == 1 || (length == 2 && start[1] == '.'))) return 0;
        if (n + length + (*p ? 2 : 1) > capacity) return 0;   // a separator to follow, or the terminator
        for (uint32_t i = 0; i < length; ++i) out[n++] = start[i];
        if (*p) out[n++] = '\\';
    }
    if (n > rootEnd && out[n - 1] == '\\') --n;
    out[n] = 0;
    return n;
}
