// Runs the Win32 seam and the stub's own runtime routines under Wine, built
// exactly as the stub is (freestanding, no C runtime), and prints one line
// per check: "<name>\tok" or "<name>\tFAIL\t<detail>". Exit code: the number
// of failures. The work folder comes from the environment variable
// PROBE_DIR; the file it leaves there is checked from the outside as well.
#include <windows.h>
#include <stddef.h>

#include "platform/platform.h"

extern "C" void *memmove(void *destination, const void *source, size_t count);

static int failures;

static void writeLine(const char *text) {
    DWORD written;
    DWORD length = 0;
    while (text[length])
        ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void check(const char *name, bool ok, const char *detail = "") {
    char line[400];
    if (ok) {
        platformFormat(line, sizeof line, "%s\tok\r\n", name);
    } else {
        ++failures;
        platformFormat(line, sizeof line, "%s\tFAIL\t%s\r\n", name, detail);
    }
    writeLine(line);
}

static bool same(const char *a, const char *b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// A buffer between two guard zones: a write past either end shows up as a
// changed guard byte.
struct Guarded {
    unsigned char before[16];
    char text[32];
    unsigned char after[16];
};

static void fillGuards(Guarded &g) {
    for (int i = 0; i < 16; ++i)
        g.before[i] = g.after[i] = 0xA5;
    for (int i = 0; i < 32; ++i)
        g.text[i] = '#';
}

static bool guardsIntact(const Guarded &g) {
    for (int i = 0; i < 16; ++i)
        if (g.before[i] != 0xA5 || g.after[i] != 0xA5)
            return false;
    return true;
}

static void checkFormat() {
    Guarded g;
    fillGuards(g);
    int n = platformFormat(g.text, 8, "%s-%d", "abcdefghij", 42);
    check("format cuts to capacity", n == 7 && same(g.text, "abcdefg") && g.text[8] == '#' && guardsIntact(g),
          g.text);

    fillGuards(g);
    n = platformFormat(g.text, 1, "%s", "abc");
    check("format with room for the terminator only", n == 0 && g.text[0] == 0 && g.text[1] == '#' &&
          guardsIntact(g));

    fillGuards(g);
    n = platformFormat(g.text, 0, "%s", "abc");
    check("format with no room writes nothing", n == 0 && g.text[0] == '#' && guardsIntact(g));

    fillGuards(g);
    n = platformFormat(g.text, 32, "%08lx|%u|%c", (unsigned long)0xBEEFu, 4000000000u, 'Z');
    check("format placeholders", n == 21 && same(g.text, "0000beef|4000000000|Z") && guardsIntact(g), g.text);

    // The system formatter stops at 1024 characters; a longer result must
    // neither overrun its scratch nor the caller's larger buffer.
    static char longText[3000];
    static char big[2000 + 16];
    for (int i = 0; i < 2999; ++i)
        longText[i] = 'a' + i % 26;
    for (int i = 0; i < 2016; ++i)
        big[i] = '#';
    n = platformFormat(big, 2000, "%s", longText);
    check("format of an overlong result", n <= 1024 && big[n] == 0 && big[2000] == '#' && big[2015] == '#');
}

static void checkRuntime() {
    char up[] = "0123456789";
    memmove(up + 2, up, 6);
    check("memmove to a higher overlapping address", same(up, "0101234589"), up);
    char down[] = "0123456789";
    memmove(down, down + 3, 7);
    check("memmove to a lower overlapping address", same(down, "3456789789"), down);

    // Through volatile operands so that the divisions happen at run time, in
    // the routines of the stub's runtime.
    volatile unsigned long long big = 0x123456789ABCDEFull, small = 1000003ull;
    volatile long long negative = -7000000000000ll, three = 3;
    volatile unsigned done = 3000000000u, total = 4000000000u;
    check("unsigned 64-bit division", big / small == 81985283260ull && big % small == 637115ull);
    check("signed 64-bit division", negative / three == -2333333333333ll && negative % three == -1ll &&
          -negative / -three == -2333333333333ll);
    check("meter percentage of a large total", (unsigned long long)done * 100u / total == 75u);
}

static void checkFiles(const char *folder) {
    char path[300], sub[300], name[261];
    platformFormat(sub, sizeof sub, "%s\\Sub Folder", folder);
    check("make folder", platformMakeFolder(sub));
    check("make folder that exists fails", !platformMakeFolder(sub));
    uint32_t attributes = 0;
    check("find a folder", platformFindPath(sub, &attributes, name) && (attributes & SFX_ATTRIBUTE_DIRECTORY) &&
          same(name, "Sub Folder"), name);

    platformFormat(path, sizeof path, "%s\\Long File Name.txt", sub);
    FileHandle file = platformCreateFile(path);
    check("create file", file != 0);
    check("write", platformWrite(file, "hello, palvix", 13) == 13);
    // 2021-03-04 05:06:08 as a DOS date and time.
    platformSetFileTime(file, (uint16_t)((41 << 9) | (3 << 5) | 4), (uint16_t)((5 << 11) | (6 << 5) | 4));
    platformClose(file);

    file = platformOpenRead(path, SFX_SHARE_DENY_WRITE);
    char buffer[32];
    check("open for reading", file != 0);
    check("seek from the end", platformSeek(file, -6, SFX_SEEK_END) == 7);
    check("read to the end", platformRead(file, buffer, sizeof buffer) == 6 && buffer[0] == 'p');
    check("seek to the start", platformSeek(file, 0, SFX_SEEK_SET) == 0);
    check("seek before the start fails", platformSeek(file, -1, SFX_SEEK_CUR) == -1);
    platformClose(file);

    platformFormat(path, sizeof path, "%s\\long file name.txt", sub);
    bool found = platformFindPath(path, &attributes, name);
    check("find a file by a lower-case name gives its own name",
          found && !(attributes & SFX_ATTRIBUTE_DIRECTORY) && same(name, "Long File Name.txt"), name);
    platformFormat(path, sizeof path, "%s\\missing.txt", sub);
    check("find nothing", !platformFindPath(path, 0, 0));
    check("open nothing", platformOpenRead(path, SFX_SHARE_DENY_NONE) == 0);
    platformFormat(path, sizeof path, "%s\\no such folder\\x.txt", folder);
    check("create in a missing folder fails", platformCreateFile(path) == 0);
}

static void checkSystem() {
    check("drive type of the Unix root", platformDriveType("Z:\\") > SFX_DRIVE_NO_ROOT_DIR);
    check("drive type of a missing drive", platformDriveType("Q:\\") <= SFX_DRIVE_NO_ROOT_DIR);
    // 0x81 is u with diaeresis in the OEM code page 437, 0xFC in ANSI 1252.
    char text[] = {'a', (char)0x81, 'b', 0};
    platformOemToAnsi(text, 3);
    check("OEM to ANSI in place", (unsigned char)text[1] == 0xFC && text[0] == 'a' && text[2] == 'b');
    void *block = platformAlloc(100000);
    bool zero = block != 0;
    for (int i = 0; zero && i < 100000; ++i)
        zero = ((unsigned char *)block)[i] == 0;
    check("allocation is zero-filled", zero);
    platformFree(block);
    platformFree(0);
}

extern "C" __attribute__((force_align_arg_pointer)) void __stdcall probeEntry() {
    char folder[261];
    DWORD length = GetEnvironmentVariableA("PROBE_DIR", folder, sizeof folder);
    checkFormat();
    checkRuntime();
    if (length == 0 || length >= sizeof folder)
        check("PROBE_DIR names the work folder", false);
    else
        checkFiles(folder);
    checkSystem();
    ExitProcess((UINT)failures);
}
