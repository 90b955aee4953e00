#include "engine/name_rules.h"

#include "engine/text.h"

static const char *nextCharOf(const char *p, LeadBytePredicate leadByte) {
    return leadByte && p[1] && leadByte((uint8_t)*p) ? p + 2 : p + 1;
}

static char upperCase(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// Windows opens a device, not a file, for a component whose part before the
// first dot (trailing spaces dropped) is CON, PRN, AUX, NUL, COM1 to COM9 or
// LPT1 to LPT9, in any case and in any folder.
static bool componentNamesDevice(const char *start, const char *end) {
    const char *stop = start;
    while (stop < end && *stop != '.') ++stop;
    while (stop > start && stop[-1] == ' ') --stop;
    char base[4];
    int length = (int)(stop - start);
    if (length != 3 && length != 4) return false;
    for (int i = 0; i < 3; ++i) base[i] = upperCase(start[i]);
    base[3] = 0;
    static const char devices[6][4] = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};
    for (int d = 0; d < 6; ++d) {
        if (base[0] != devices[d][0] || base[1] != devices[d][1] || base[2] != devices[d][2]) continue;
        if (d < 4) return length == 3;
        return length == 4 && start[3] >= '1' && start[3] <= '9';
    }
    return false;
}

// A name must stay below the target folder (the current folder when there is
// none): what remains after the leading separator that output paths drop must
// not be absolute or climb out with "..". Windows drops trailing dots and
// spaces from a component, so ".. " and "..." climb out as surely as "..": any
// component of nothing but dots and spaces with two dots in it is refused.
// A colon has no place in a file name at all: "C:x" names a drive, and on NTFS
// "a.txt:x" writes a stream of a.txt (the zone mark that makes Windows warn
// before running a downloaded program among them).
bool nameIsUnsafe(const char *name, bool dropLeadingSeparator, LeadBytePredicate leadByte) {
    const char *p = name;
    if (dropLeadingSeparator && isSeparator(*p)) ++p;
    if (isSeparator(*p)) return true;
    while (*p) {
        const char *start = p;
        int dots = 0;
        bool onlyDotsAndSpaces = true;
        for (; *p && !isSeparator(*p); p = nextCharOf(p, leadByte)) {
            if (*p == ':') return true;
            if (*p == '.') ++dots;
            else if (*p != ' ') onlyDotsAndSpaces = false;
        }
        if (onlyDotsAndSpaces && dots >= 2) return true;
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
