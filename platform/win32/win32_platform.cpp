// The OS seam on Win32: each call goes straight to the API the stub has
// always used. The 16-bit-style file calls (_lopen & co) keep the handles
// small integers that are also valid Win32 file handles, so SetFileTime can
// take one directly.
#include <windows.h>
#include <stdarg.h>

#include "platform/long_path.h"
#include "platform/utf8.h"
#include "platform/platform.h"

static_assert(sizeof(FileHandle) == sizeof(HFILE), "a file handle is an HFILE");

FileHandle platformOpenRead(const char *path, int shareMode) {
    HFILE file = _lopen(path, OF_READ | shareMode);
    return file == HFILE_ERROR ? 0 : (FileHandle)file;
}

// Names in any language need the wide calls of the NT family. They are looked
// up at run time: the 95 family has no real ones, and an import it cannot
// satisfy would keep the stub from starting there at all.
typedef HANDLE(WINAPI *CreateFileWCall)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef BOOL(WINAPI *CreateDirectoryWCall)(LPCWSTR, LPSECURITY_ATTRIBUTES);
typedef HANDLE(WINAPI *FindFirstFileWCall)(LPCWSTR, LPWIN32_FIND_DATAW);
typedef BOOL(WINAPI *MoveFileExWCall)(LPCWSTR, LPCWSTR, DWORD);
typedef BOOL(WINAPI *DeleteFileWCall)(LPCWSTR);
typedef DWORD(WINAPI *GetFileAttributesWCall)(LPCWSTR);

static struct {
    bool looked;
    CreateFileWCall createFile;
    CreateDirectoryWCall createDirectory;
    FindFirstFileWCall findFirstFile;
    MoveFileExWCall moveFileEx;
    DeleteFileWCall deleteFile;
    GetFileAttributesWCall fileAttributes;   // not needed: a search stands in
} wideCalls;

bool platformUnicodeNames() {
    if (!wideCalls.looked) {
        wideCalls.looked = true;
        if ((int32_t)GetVersion() >= 0) {   // the high bit marks the 95 family
            HMODULE kernel = GetModuleHandleA("kernel32.dll");
            wideCalls.createFile = (CreateFileWCall)(void *)GetProcAddress(kernel, "CreateFileW");
            wideCalls.createDirectory = (CreateDirectoryWCall)(void *)GetProcAddress(kernel, "CreateDirectoryW");
            wideCalls.findFirstFile = (FindFirstFileWCall)(void *)GetProcAddress(kernel, "FindFirstFileW");
            wideCalls.moveFileEx = (MoveFileExWCall)(void *)GetProcAddress(kernel, "MoveFileExW");
            wideCalls.deleteFile = (DeleteFileWCall)(void *)GetProcAddress(kernel, "DeleteFileW");
            wideCalls.fileAttributes = (GetFileAttributesWCall)(void *)GetProcAddress(kernel, "GetFileAttributesW");
        }
    }
    return wideCalls.createFile && wideCalls.createDirectory && wideCalls.findFirstFile && wideCalls.moveFileEx &&
           wideCalls.deleteFile;
}

// Past 260 characters only the \\?\ form of the NT family's wide calls reaches
// (NT 3.51 has the calls but not the form).
bool platformLongPaths() { return platformUnicodeNames() && (uint8_t)GetVersion() >= 4; }

// A path goes to a wide call when its name is UTF-8, or when it may be too
// long for an ANSI call; every other path takes the ANSI call it always took.
static bool takesWideCall(const char *path, uint32_t utf8From) {
    if (utf8From != SFX_ANSI_ONLY) return true;
    uint32_t length = 0;
    while (path[length]) ++length;
    return length >= SFX_PLAIN_PATH_UNITS && platformLongPaths();
}

// A wide path: the ANSI part as the system reads it, the UTF-8 part decoded;
// one long enough to need it in its canonical \\?\ form. The buffers are
// zero-filled data, touched page by page only as far as a path reaches; the
// second serves a move's target. 0 when the path cannot be had in either form.
static WCHAR convertedPath[SFX_LONG_PATH_UNITS];
static WCHAR widePaths[2][SFX_LONG_PATH_UNITS];

static const WCHAR *widePath(const char *path, uint32_t utf8From, int which = 0) {
    uint32_t ansiLength = 0;
    while (ansiLength < utf8From && path[ansiLength]) ++ansiLength;
    int units = ansiLength ? MultiByteToWideChar(CP_ACP, 0, path, (int)ansiLength, convertedPath,
                                                 SFX_LONG_PATH_UNITS - 1)
                           : 0;
    if (ansiLength && !units) return 0;
    int32_t rest = decodeUtf8(path + ansiLength, (uint16_t *)convertedPath + units, SFX_LONG_PATH_UNITS - units);
    if (rest < 0) return 0;
    WCHAR *wide = widePaths[which];
    if ((uint32_t)(units + rest) < SFX_PLAIN_PATH_UNITS) {
        for (int i = 0; i <= units + rest; ++i) wide[i] = convertedPath[i];
        return wide;
    }
    return extendedPathForm((const uint16_t *)convertedPath, (uint16_t *)wide, SFX_LONG_PATH_UNITS) ? wide : 0;
}

// To UTF-16, then by our own encoder to UTF-8, which the 95 family's
// WideCharToMultiByte does not know. A name or a shown text is converted
// before any of its paths is made wide, so their scratch serves; the whole
// text is read before anything is written, so the target may be the source.
static bool toUtf8(UINT codePage, const char *text, char *utf8, uint32_t capacity) {
    return MultiByteToWideChar(codePage, 0, text, -1, convertedPath, SFX_LONG_PATH_UNITS) &&
           encodeUtf8((const uint16_t *)convertedPath, utf8, capacity);
}

bool platformOemToUtf8(const char *oem, char *utf8, uint32_t capacity) { return toUtf8(CP_OEMCP, oem, utf8, capacity); }

// NT 3.51 has the wide calls, but its conversions know no UTF-8: there, as on
// the 95 family, texts are shown in the ANSI code page.
bool platformShowsUtf8() { return (int32_t)(GetVersion() & 0x800000FFu) >= 4; }

// The callers' buffers hold any text converted: one that cannot be (only a
// path of over 32,767 characters, refused anyway) is shown as its bytes stand.
void platformAnsiToShown(const char *ansi, char *shown, uint32_t capacity) {
    if (!platformShowsUtf8() || !toUtf8(CP_ACP, ansi, shown, capacity)) lstrcpynA(shown, ansi, (int)capacity);
}

// A text that is not valid UTF-8 (a program's name in a file changed after it
// was built) is read as the ANSI code page reads it, as platformUtf8ToAnsi
// takes it.
void platformUtf8ToShown(const char *utf8, char *shown, uint32_t capacity) {
    if (!platformShowsUtf8()) platformUtf8ToAnsi(utf8, shown, capacity);
    else if (decodeUtf8(utf8, (uint16_t *)convertedPath, SFX_LONG_PATH_UNITS) < 0) platformAnsiToShown(utf8, shown, capacity);
    else lstrcpynA(shown, utf8, (int)capacity);
}

// What _lcreat asks for, read and write, shared both ways, with the
// disposition asked for: CREATE_ALWAYS as _lcreat, or CREATE_NEW.
static FileHandle createFile(const char *path, uint32_t utf8From, DWORD disposition) {
    HANDLE file;
    if (takesWideCall(path, utf8From)) {
        const WCHAR *wide = widePath(path, utf8From);
        if (!wide) return 0;
        file = wideCalls.createFile(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                                    disposition, FILE_ATTRIBUTE_NORMAL, 0);
    } else {
        file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, disposition,
                           FILE_ATTRIBUTE_NORMAL, 0);
    }
    return file == INVALID_HANDLE_VALUE ? 0 : (FileHandle)file;
}

FileHandle platformCreateFile(const char *path, uint32_t utf8From) { return createFile(path, utf8From, CREATE_ALWAYS); }

FileHandle platformCreateNewFile(const char *path, uint32_t utf8From) { return createFile(path, utf8From, CREATE_NEW); }

int32_t platformRead(FileHandle file, void *buffer, uint32_t count) {
    UINT got = _lread((HFILE)file, buffer, count);
    return got == (UINT)HFILE_ERROR ? -1 : (int32_t)got;
}

int32_t platformWrite(FileHandle file, const void *buffer, uint32_t count) {
    UINT put = _lwrite((HFILE)file, (LPCCH)buffer, count);
    return put == (UINT)HFILE_ERROR ? -1 : (int32_t)put;
}

// _llseek takes a signed 32-bit offset, so no position past 2 GiB could be
// set with it; SetFilePointer's high part reaches every position of a file of
// up to 4 GiB - 1 (FAT32's limit, and the 95 family's), on both families. A
// position is set unsigned, a move is signed; a position that needs more than
// 32 bits answers -1, as a failed call does.
int32_t platformSeek(FileHandle file, int32_t offset, int origin) {
    LONG high = origin == SFX_SEEK_SET ? 0 : offset >> 31;
    DWORD low = SetFilePointer((HANDLE)file, offset, &high, (DWORD)origin);
    return high ? -1 : (int32_t)low;
}

void platformClose(FileHandle file) {
    _lclose((HFILE)file);
}

bool platformReplaceFile(const char *from, const char *to, uint32_t utf8From) {
    if (takesWideCall(to, utf8From)) {
        const WCHAR *wideFrom = widePath(from, utf8From, 0), *wideTo = widePath(to, utf8From, 1);
        return wideFrom && wideTo && wideCalls.moveFileEx(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING);
    }
    // The 95 family has MoveFileExA only as a stub that fails.
    if ((int32_t)GetVersion() < 0) {
        DeleteFileA(to);
        return MoveFileA(from, to) != 0;
    }
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool platformDeleteFile(const char *path, uint32_t utf8From) {
    if (takesWideCall(path, utf8From)) {
        const WCHAR *wide = widePath(path, utf8From);
        return wide && wideCalls.deleteFile(wide);
    }
    return DeleteFileA(path) != 0;
}

// The name checks ask about every byte of every path, several times over (some
// 370 calls an entry), and under Wine each answer takes a trip through two of
// its DLLs. A process's code page never changes, so each byte's answer is
// asked for once: 0 not yet asked, 1 not a lead byte, 2 a lead byte.
static uint8_t leadByteAnswers[256];

bool platformIsLeadByte(uint8_t byte) {
    uint8_t &answer = leadByteAnswers[byte];
    if (!answer) answer = IsDBCSLeadByte(byte) ? 2 : 1;
    return answer == 2;
}

// A look at the attributes asks the file system one question, where a search
// opens the folder (under Wine, four round trips to its server for every file
// unzipped). The search stays for what the two would answer differently: a
// path with a wildcard, which a search matches against other names, and one
// ending in a separator, where a search finds nothing.
static bool searchNeeded(const char *path) {
    const char *p = path;
    for (; *p; ++p)
        if (*p == '*' || *p == '?' || *p == '<' || *p == '>' || *p == '"') return true;
    return p > path && (p[-1] == '\\' || p[-1] == '/');
}

bool platformFindPath(const char *path, uint32_t *attributes, char *foundName, uint32_t utf8From) {
    bool wideName = takesWideCall(path, utf8From);
    const WCHAR *wide = wideName ? widePath(path, utf8From) : 0;
    if (wideName && !wide) return false;
    if (!foundName && !searchNeeded(path) && (!wideName || wideCalls.fileAttributes)) {
        DWORD found = wideName ? wideCalls.fileAttributes(wide) : GetFileAttributesA(path);
        if (found == INVALID_FILE_ATTRIBUTES) return false;
        if (attributes) *attributes = found;
        return true;
    }
    if (wideName) {
        WIN32_FIND_DATAW found;
        HANDLE search = wideCalls.findFirstFile(wide, &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        FindClose(search);
        if (attributes) *attributes = found.dwFileAttributes;
        return true;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    if (attributes)
        *attributes = found.dwFileAttributes;
    if (foundName) {
        // cFileName holds MAX_PATH bytes and the caller's 261, but a
        // misbehaving file system may leave it unterminated.
        uint32_t i = 0;
        for (; i < MAX_PATH - 1 && found.cFileName[i]; ++i)
            foundName[i] = found.cFileName[i];
        foundName[i] = 0;
    }
    return true;
}

bool platformMakeFolder(const char *path, uint32_t utf8From) {
    if (takesWideCall(path, utf8From)) {
        const WCHAR *wide = widePath(path, utf8From);
        return wide && wideCalls.createDirectory(wide, 0);
    }
    return CreateDirectoryA(path, 0) != 0;
}

unsigned platformDriveType(const char *rootPath) {
    return GetDriveTypeA(rootPath);
}

bool platformVolumeLabel(const char *rootPath, char *label, uint32_t capacity) {
    return GetVolumeInformationA(rootPath, label, capacity, 0, 0, 0, 0, 0) != 0;
}

void platformSetFileTime(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
    // DOS times are local; the file system wants UTC. A date the conversion
    // refuses (30 February) leaves the file with the time of its creation.
    FILETIME local, utc;
    if (DosDateTimeToFileTime(dosDate, dosTime, &local) && LocalFileTimeToFileTime(&local, &utc))
        SetFileTime((HANDLE)file, &utc, &utc, &utc);
}

void platformSetUtcFileTime(FileHandle file, const uint64_t times[3]) {
    FILETIME modified, accessed, created;
    FILETIME *each[3] = {&modified, &accessed, &created};
    for (int i = 0; i < 3; ++i) {
        uint64_t time = times[i] ? times[i] : times[0];
        each[i]->dwLowDateTime = (DWORD)time;
        each[i]->dwHighDateTime = (DWORD)(time >> 32);
    }
    SetFileTime((HANDLE)file, &created, &accessed, &modified);
}

void platformOemToAnsi(char *text, uint32_t length) {
    OemToCharBuffA(text, text, length);
}

// A character the code page lacks may come back as a look-alike ('/' for a
// fullwidth solidus) rather than '?': only a text that converts back to
// itself was held exactly.
static bool utf8ToAnsi(const char *utf8, char *ansi, uint32_t capacity, WCHAR *wide, WCHAR *back, int most) {
    int units = decodeUtf8(utf8, (uint16_t *)wide, (uint32_t)most);
    if (units < 0) {
        lstrcpynA(ansi, utf8, (int)capacity);
        return false;
    }
    BOOL defaulted = FALSE;
    int length = units ? WideCharToMultiByte(CP_ACP, 0, wide, units, ansi, (int)capacity - 1, 0, &defaulted) : 0;
    ansi[length] = 0;
    if (units && !length) return false;
    int backUnits = MultiByteToWideChar(CP_ACP, 0, ansi, length, back, most - 1);
    if (defaulted || backUnits != units) return false;
    for (int i = 0; i < units; ++i)
        if (back[i] != wide[i]) return false;
    return true;
}

// A name: no longer than a plain path, as the 95 family takes no other.
bool platformUtf8ToAnsi(const char *utf8, char *ansi, uint32_t capacity) {
    WCHAR wide[MAX_PATH + 1], back[MAX_PATH + 1];
    return utf8ToAnsi(utf8, ansi, capacity, wide, back, MAX_PATH + 1);
}

// A text to be shown: a translation's longest row is some hundreds of
// characters.
#define SFX_TEXT_UNITS 2048
static WCHAR textUnits[2][SFX_TEXT_UNITS];

bool platformTextToAnsi(char *text, uint32_t capacity) {
    return utf8ToAnsi(text, text, capacity, textUnits[0], textUnits[1], SFX_TEXT_UNITS);
}

// The language of the user's interface where the system knows one (2000 and
// later), else the user's locale, which is what earlier systems show.
uint16_t platformUserLanguage() {
    typedef LANGID(WINAPI * UserLanguageCall)();
    UserLanguageCall call =
        (UserLanguageCall)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetUserDefaultUILanguage");
    return call ? call() : GetUserDefaultLangID();
}

void *platformAlloc(uint32_t size) {
    return (void *)LocalAlloc(LPTR, size);
}

void platformFree(void *block) {
    if (block)
        LocalFree((HLOCAL)block);
}

// wvsprintfA never writes more than 1024 characters and the terminator, but
// knows nothing of the caller's buffer; format into a scratch of that size and
// copy what fits.
int platformFormat(char *out, uint32_t capacity, const char *format, ...) {
    if (capacity == 0)
        return 0;
    char scratch[1025];
    va_list args;
    va_start(args, format);
    int length = wvsprintfA(scratch, format, args);
    va_end(args);
    if (length < 0)
        length = 0;
    if (length > 1024)
        length = 1024;
    if ((uint32_t)length > capacity - 1)
        length = (int)(capacity - 1);
    for (int i = 0; i < length; ++i)
        out[i] = scratch[i];
    out[length] = 0;
    return length;
}
