// The name rules: whether a name may become a path under the target folder.
// Judges text only; never touches the file system, so the builder runs the
// same code on names it has not written yet.
#include "engine/name_rules.h"

#include "engine/text.h"

static const char *nextCharOf(const char *p, LeadBytePredicate leadByte) {
    return leadByte && p[1] && leadByte((uint8_t)*p) ? p + 2 : p + 1;
}

static char upperCase(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// Windows opens a device, not a file, for a component whose part before the
// first dot (trailing spaces dropped) is CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM1 to COM9 or LPT1 to LPT9, in any case and in any folder; '#' below
// stands for the digit, which may also be a superscript one. A folded UTF-8
// name has its superscripts as digits already; in a name in the ANSI code
// page they are the bytes B9, B2 and B3 of the Western code page, which
// other code pages give to letters no device name could hold anyway.
static bool componentNamesDevice(const char *start, const char *end) {
    const char *stop = start;
    while (stop < end && *stop != '.') ++stop;
    while (stop > start && stop[-1] == ' ') --stop;
    uint32_t length = (uint32_t)(stop - start);
    static const char devices[] = "CON\0PRN\0AUX\0NUL\0COM#\0LPT#\0CONIN$\0CONOUT$";
    for (const char *device = devices; device < devices + sizeof devices; device += textLength(device) + 1) {
        uint32_t i = 0;
        for (; i < length; ++i) {
            uint8_t c = (uint8_t)upperCase(start[i]);
            bool digit = (c >= '1' && c <= '9') || c == 0xB9 || (c | 1) == 0xB3;
            if (device[i] == '#' ? !digit : c != (uint8_t)device[i]) break;
        }
        if (i == length && !device[i]) return true;
    }
    return false;
}

// A name must stay below the target folder (the current folder when there is
// none): what remains after the leading separator that output paths drop must
// not be absolute or climb out with "..".
// A colon has no place in a file name at all: "C:x" names a drive, and on NTFS
// "a.txt:x" writes a stream of a.txt (the zone mark that makes Windows warn
// before running a downloaded program among them).
// Windows drops trailing dots and spaces from the components of a plain path
// but keeps them in the \\?\ form that a long one takes: "c." would land as
// "c" under a short target folder and as "c." (a file most programs cannot
// open or delete) under a deep one. So a component that ends in a dot or a
// space is refused, whatever the depth; that covers ".." and its look-alikes
// ("...", ".. "), which Windows would trim to "..". "." alone names the
// folder it stands in at any depth (the \\?\ form drops it, as Windows drops
// it from a plain path), which is harmless on the way to a name, so archives
// whose names start "./" unzip; as a file's own name it would name a folder.
bool nameIsUnsafe(const char *name, bool dropLeadingSeparator, LeadBytePredicate leadByte) {
    const char *p = name;
    if (dropLeadingSeparator && isSeparator(*p)) ++p;
    if (isSeparator(*p)) return true;
    while (*p) {
        const char *start = p;
        char last = 0;   // a double-byte character counts by its lead byte, never a dot or a space
        for (; *p && !isSeparator(*p); p = nextCharOf(p, leadByte)) {
            if (*p == ':') return true;
            last = *p;
        }
        bool folderStep = p == start + 1 && *p;
        if (last == ' ' || (last == '.' && !folderStep)) return true;
        if (componentNamesDevice(start, p)) return true;
        if (*p) ++p;
    }
    return false;
}

int foldName(const char *name, char *folded) {
    int beyondAscii = 0;
    while (*name) {
        uint32_t c = nextCodePoint(&name);
        if (c == SFX_BAD_UTF8) return NAME_INVALID;
        if (c >= 0x80) beyondAscii = 1;
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        else if (c == 0xB9) c = '1';
        else if (c == 0xB2 || c == 0xB3) c = '0' + (c - 0xB0);
        *folded++ = c < 0x80 ? (char)c : 'x';
    }
    *folded = 0;
    return beyondAscii;
}
