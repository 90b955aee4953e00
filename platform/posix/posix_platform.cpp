// The platform seam on Linux. Windows paths from the engine become Unix paths
// ('\' to '/'); DOS times are local times, as on Windows.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/utf8.h"
#include "platform/platform.h"
#include "platform/posix/posix_hooks.h"

namespace {

// Handles are file descriptors plus one, so that 0 stays "none"; the two
// pseudo files get values no descriptor reaches.
const FileHandle kMemoryFile = 0x7fff0001;
const FileHandle kDiscardFile = 0x7fff0002;

struct MemoryFile {
    std::string path;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
} memoryFile;
bool discardOutput = false;
bool discardWrites = false;    // only created files swallow their writes; paths and reads stay real
uint64_t discardedBytes = 0;   // written to the discarding file since discarding began
std::string *freeRecord = nullptr;

bool shiftJisNames = false;

std::string unixPath(const char *path) {
    std::string p(path);
    for (size_t i = 0; i < p.size(); ++i) {
        if (shiftJisNames && platformIsLeadByte((uint8_t)p[i]) && i + 1 < p.size()) ++i;
        else if (p[i] == '\\') p[i] = '/';
    }
    return p;
}

// As _llseek answers: the position's 32 bits as a signed value, so every
// position past 2 GiB comes back negative; -1 for a position that 32 bits
// cannot hold (and 0xFFFFFFFF is that -1).
int32_t seekResult(off_t position) {
    if (position < 0 || position >= (off_t)0xFFFFFFFF) return -1;
    return (int32_t)(uint32_t)position;
}

bool isMemoryPath(const char *path) { return memoryFile.data && memoryFile.path == path; }

// Files opened for reading get a read-ahead buffer, as a Windows file cache
// would give them: the engine reads in 2048-byte steps, and a system call per
// step would dominate the native run. Writes stay unbuffered so that a failed
// write is reported at the write that failed.
struct ReadAhead {
    int fd = -1;
    uint8_t data[65536];
    uint32_t position = 0, length = 0;
};
ReadAhead readAheads[4];

ReadAhead *readAheadOf(int fd) {
    for (ReadAhead &r : readAheads)
        if (r.fd == fd) return &r;
    return nullptr;
}

}  // namespace

void posixServeFromMemory(const char *path, const uint8_t *data, uint32_t size) {
    memoryFile.path = path ? path : "";
    memoryFile.data = data;
    memoryFile.size = size;
    memoryFile.position = 0;
}

void posixDiscardOutput(bool on) {
    discardOutput = on;
    discardedBytes = 0;
}
uint64_t posixDiscardedBytes() { return discardedBytes; }
void posixDiscardWrites(bool on) {
    discardWrites = on;
    discardedBytes = 0;
}

FileHandle platformOpenRead(const char *path, int shareMode) {
    if (isMemoryPath(path)) {
        memoryFile.position = 0;
        return kMemoryFile;
    }
    if (discardOutput) return 0;
    int fd = open(unixPath(path).c_str(), O_RDONLY);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return 0;
    }
    for (ReadAhead &r : readAheads)
        if (r.fd < 0) {
            r.fd = fd;
            r.position = r.length = 0;
            break;
        }
    return fd + 1;
}

FileHandle platformCreateFile(const char *path, uint32_t utf8From) {
    if (discardOutput || discardWrites) return kDiscardFile;
    std::string p = unixPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    // A link in the file's place is never written through: the engine only
    // writes over what it found not to exist, or renames over it.
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    return fd < 0 ? 0 : fd + 1;
}

FileHandle platformCreateNewFile(const char *path, uint32_t utf8From) {
    if (discardOutput || discardWrites) return kDiscardFile;
    int fd = open(unixPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    return fd < 0 ? 0 : fd + 1;
}

int32_t platformRead(FileHandle file, void *buffer, uint32_t count) {
    if (file == kMemoryFile) {
        uint32_t left = memoryFile.position < memoryFile.size ? memoryFile.size - memoryFile.position : 0;
        uint32_t n = count < left ? count : left;
        memcpy(buffer, memoryFile.data + memoryFile.position, n);
        memoryFile.position += n;
        return (int32_t)n;
    }
    if (file <= 0 || file == kDiscardFile) return -1;
    uint32_t done = 0;
    if (ReadAhead *r = readAheadOf((int)file - 1)) {
        while (done < count) {
            if (r->position == r->length) {
                ssize_t n = read(r->fd, r->data, sizeof r->data);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return -1;
                if (n == 0) break;
                r->position = 0;
                r->length = (uint32_t)n;
            }
            uint32_t piece = r->length - r->position;
            if (piece > count - done) piece = count - done;
            memcpy((uint8_t *)buffer + done, r->data + r->position, piece);
            r->position += piece;
            done += piece;
        }
        return (int32_t)done;
    }
    while (done < count) {
        ssize_t n = read((int)file - 1, (char *)buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t platformWrite(FileHandle file, const void *buffer, uint32_t count) {
    if (file == kDiscardFile) {
        discardedBytes += count;
        return (int32_t)count;
    }
    if (file <= 0 || file == kMemoryFile) return -1;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write((int)file - 1, (const char *)buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t platformSeek(FileHandle file, int32_t offset, int origin) {
    if (file == kMemoryFile) {
        int64_t base = origin == SFX_SEEK_SET ? 0 : origin == SFX_SEEK_CUR ? memoryFile.position : memoryFile.size;
        int64_t target = base + (origin == SFX_SEEK_SET ? (int64_t)(uint32_t)offset : offset);
        if (target < 0 || target > 0x7fffffff) return -1;
        memoryFile.position = (uint32_t)target;
        return (int32_t)target;
    }
    if (file == kDiscardFile) return 0;
    if (file <= 0) return -1;
    int whence = origin == SFX_SEEK_SET ? SEEK_SET : origin == SFX_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t adjust = 0;
    if (ReadAhead *r = readAheadOf((int)file - 1)) {
        // Relative seeks count from what the engine has taken, not from what
        // was read ahead. Short hops forward (over an extra field, a skipped
        // entry) stay inside the buffer; anything else drops it.
        off_t unread = (off_t)(r->length - r->position);
        if (whence == SEEK_CUR && offset >= 0 && offset <= unread) {
            off_t end = lseek(r->fd, 0, SEEK_CUR);
            if (end < 0) return -1;
            r->position += (uint32_t)offset;
            return seekResult(end - (unread - offset));
        }
        if (whence == SEEK_CUR) adjust = -unread;
        r->position = r->length = 0;
    }
    // A position is set unsigned (up to 4 GiB - 1), a move is signed.
    off_t distance = whence == SEEK_SET ? (off_t)(uint32_t)offset : (off_t)offset;
    return seekResult(lseek((int)file - 1, distance + adjust, whence));
}

bool platformReplaceFile(const char *from, const char *to, uint32_t utf8From) {
    if (discardOutput) return true;
    return rename(unixPath(from).c_str(), unixPath(to).c_str()) == 0;
}

bool platformDeleteFile(const char *path, uint32_t utf8From) {
    if (discardOutput) return true;
    return unlink(unixPath(path).c_str()) == 0;
}

// Shift-JIS lead bytes, for the hook that stands for a double-byte code page.
void posixShiftJisNames(bool on) { shiftJisNames = on; }
bool platformIsLeadByte(uint8_t byte) {
    return shiftJisNames && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

void platformClose(FileHandle file) {
    if (file <= 0 || file == kMemoryFile || file == kDiscardFile) return;
    if (ReadAhead *r = readAheadOf((int)file - 1)) r->fd = -1;
    close((int)file - 1);
}

bool platformFindPath(const char *path, uint32_t *attributes, char *foundName, uint32_t utf8From) {
    bool isDirectory = false;
    if (isMemoryPath(path)) {
        isDirectory = false;
    } else {
        if (discardOutput) return false;
        struct stat st;
        std::string p = unixPath(path);
        // FindFirstFileA finds nothing for a path that ends in a separator,
        // where Linux would find the folder: answer as Windows does, so that
        // native runs go the way the stub's go.
        // A link exists as itself, dangling or not, as a link does on
        // Windows: a file the engine finds in its way is replaced by a
        // rename, never written through.
        if (p.empty() || p.back() == '/' || lstat(p.c_str(), &st) != 0) return false;
        isDirectory = S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    if (attributes) *attributes = isDirectory ? SFX_ATTRIBUTE_DIRECTORY : 0x80u;
    if (foundName) {
        const char *name = path;
        for (const char *p = path; *p; p++)
            if (*p == '\\' || *p == '/') name = p + 1;
        snprintf(foundName, 261, "%s", name);
    }
    return true;
}

bool platformMakeFolder(const char *path, uint32_t utf8From) {
    if (discardOutput) return true;
    return mkdir(unixPath(path).c_str(), 0777) == 0;
}

// Linux has no drive letters: every "X:\" root is reported as missing.
unsigned platformDriveType(const char *rootPath) { return SFX_DRIVE_NO_ROOT_DIR; }

bool platformVolumeLabel(const char *rootPath, char *label, uint32_t capacity) { return false; }

void platformSetFileTime(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
    if (file <= 0 || file == kMemoryFile || file == kDiscardFile) return;
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = 80 + (dosDate >> 9);
    t.tm_mon = ((dosDate >> 5) & 15) - 1;
    t.tm_mday = dosDate & 31;
    t.tm_hour = dosTime >> 11;
    t.tm_min = (dosTime >> 5) & 63;
    t.tm_sec = (dosTime & 31) * 2;
    t.tm_isdst = -1;
    // DosDateTimeToFileTime refuses a day the month does not have, and the
    // file keeps its time; mktime would roll it into the next month.
    int year = 1980 + (dosDate >> 9), month = (dosDate >> 5) & 15;
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month >= 1 && month <= 12 && t.tm_mday > days[month - 1] + (month == 2 && leap)) return;
    time_t when = mktime(&t);
    if (when == (time_t)-1) return;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    futimens((int)file - 1, times);
}

void platformSetUtcFileTime(FileHandle file, const uint64_t times[3]) {
    if (file <= 0 || file == kMemoryFile || file == kDiscardFile) return;
    const int64_t kUnixEpoch = 116444736000000000LL;   // 1970 in 100 ns steps since 1601
    struct timespec stamps[2];   // accessed, modified
    for (int i = 0; i < 2; ++i) {
        int64_t since = (int64_t)(times[1 - i] ? times[1 - i] : times[0]) - kUnixEpoch;
        int64_t seconds = since / 10000000, rest = since % 10000000;
        if (rest < 0) {
            rest += 10000000;
            --seconds;
        }
        stamps[i] = {(time_t)seconds, (long)(rest * 100)};
    }
    futimens((int)file - 1, stamps);
}

// Linux text is taken as already being in the ANSI code page.
void platformOemToAnsi(char *text, uint32_t length) {}

// Linux names are UTF-8 already. The Latin-1 hook stands for a system whose
// file names go through an 8-bit code page, as on the 95 family.
static bool latin1Names = false;
void posixLatin1Names(bool on) { latin1Names = on; }

bool platformUnicodeNames() { return !latin1Names; }
bool platformLongPaths() { return !latin1Names; }

bool platformUtf8ToAnsi(const char *utf8, char *ansi, uint32_t capacity) {
    if (capacity == 0) return false;
    std::string out;
    bool exact = true;
    for (const char *p = utf8; *p;) {
        uint32_t c = nextCodePoint(&p);
        if (c == SFX_BAD_UTF8) {
            snprintf(ansi, capacity, "%s", utf8);
            return false;
        }
        if (latin1Names && c > 0xFF) exact = false;
        if (latin1Names) out += c > 0xFF ? '?' : (char)c;
    }
    if (!latin1Names) out = utf8;
    if (out.size() >= capacity) exact = false;
    snprintf(ansi, capacity, "%s", out.c_str());
    return exact;
}

bool platformTextToAnsi(char *text, uint32_t capacity) {
    std::string copy = text;
    return platformUtf8ToAnsi(copy.c_str(), text, capacity);
}

// A US English interface unless a test says otherwise.
static uint16_t userLanguage = 0x0409;

void posixUserLanguage(uint16_t langid) { userLanguage = langid; }
uint16_t platformUserLanguage() { return userLanguage; }

// Linux shows UTF-8, its "ANSI" text as it stands; a test that picks an 8-bit
// or a double-byte code page for names gets texts shown in it, as the 95
// family shows them.
bool platformShowsUtf8() { return !latin1Names && !shiftJisNames; }

void platformAnsiToShown(const char *ansi, char *shown, uint32_t capacity) {
    if (capacity == 0) return;
    size_t length = strnlen(ansi, capacity - 1);
    memmove(shown, ansi, length);
    shown[length] = 0;
}

void platformUtf8ToShown(const char *utf8, char *shown, uint32_t capacity) {
    std::string text(utf8);   // shown may be utf8 itself
    platformUtf8ToAnsi(text.c_str(), shown, capacity);
}

// The OEM code page of a US system, 437, unless a test or sfxunzip's
// --names-codepage picks another that iconv knows as "CPN"; on a double-byte
// system the OEM code page is the ANSI one.
static unsigned oemCodePage = 437;

static iconv_t oemConverter(unsigned codePage) {
    return iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
}

bool posixOemCodePage(unsigned codePage) {
    iconv_t probe = oemConverter(codePage);
    if (probe == (iconv_t)-1) return false;
    iconv_close(probe);
    oemCodePage = codePage;
    return true;
}

// Whether iconv finds the byte on its own cut short: the lead byte of a
// double-byte character.
static bool leadsLongerCharacter(iconv_t convert, char byte) {
    char *in = &byte, sink[8], *out = sink;
    size_t inLeft = 1, outLeft = sizeof sink;
    bool lead = iconv(convert, &in, &inLeft, &out, &outLeft) == (size_t)-1 && errno == EINVAL;
    iconv(convert, nullptr, nullptr, nullptr, nullptr);
    return lead;
}

// A character the code page does not define becomes U+FFFD, where Windows
// puts its default character; an undefined double-byte one goes whole, as
// Windows reads it, so that its trail byte never stands alone as a '\'.
bool platformOemToUtf8(const char *oem, char *utf8, uint32_t capacity) {
    if (capacity == 0) return false;
    iconv_t convert = oemConverter(shiftJisNames ? 932 : oemCodePage);
    if (convert == (iconv_t)-1) return false;
    char *in = const_cast<char *>(oem), *out = utf8;
    size_t inLeft = strlen(oem), outLeft = capacity - 1;
    bool fits = true;
    while (inLeft && iconv(convert, &in, &inLeft, &out, &outLeft) == (size_t)-1) {
        if (errno == E2BIG || outLeft < 3) {
            fits = false;
            break;
        }
        size_t width = errno == EILSEQ && inLeft > 1 && leadsLongerCharacter(convert, *in) ? 2 : 1;
        memcpy(out, "\xEF\xBF\xBD", 3);
        out += 3;
        outLeft -= 3;
        in += width;
        inLeft -= width;
    }
    iconv_close(convert);
    *out = 0;
    return fits;
}

void *platformAlloc(uint32_t size) { return calloc(1, size ? size : 1); }

void posixRecordFrees(std::string *freedBytes) { freeRecord = freedBytes; }

void platformFree(void *block) {
    if (freeRecord && block) freeRecord->append((const char *)block, malloc_usable_size(block));
    free(block);
}

int platformFormat(char *out, uint32_t capacity, const char *format, ...) {
    if (capacity == 0) return 0;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, capacity, format, args);
    va_end(args);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return n < (int)capacity ? n : (int)capacity - 1;
}
