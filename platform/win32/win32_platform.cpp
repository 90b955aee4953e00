// The OS seam on Win32: each call goes straight to the API the stub has
// always used. The 16-bit-style file calls (_lopen & co) keep the handles
// small integers that are also valid Win32 file handles, so SetFileTime can
// take one directly.
#include <windows.h>
#include <stdarg.h>

#include "platform/platform.h"

static_assert(sizeof(FileHandle) == sizeof(HFILE), "a file handle is an HFILE");

FileHandle platformOpenRead(const char *path, int shareMode) {
    HFILE file = _lopen(path, OF_READ | shareMode);
    return file == HFILE_ERROR ? 0 : (FileHandle)file;
}

FileHandle platformCreateFile(const char *path) {
    HFILE file = _lcreat(path, 0);
    return file == HFILE_ERROR ? 0 : (FileHandle)file;
}

int32_t platformRead(FileHandle file, void *buffer, uint32_t count) {
    UINT got = _lread((HFILE)file, buffer, count);
    return got == (UINT)HFILE_ERROR ? -1 : (int32_t)got;
}

int32_t platformWrite(FileHandle file, const void *buffer, uint32_t count) {
    UINT put = _lwrite((HFILE)file, (LPCCH)buffer, count);
    return put == (UINT)HFILE_ERROR ? -1 : (int32_t)put;
}

int32_t platformSeek(FileHandle file, int32_t offset, int origin) {
    return _llseek((HFILE)file, offset, origin);
}

void platformClose(FileHandle file) {
    _lclose((HFILE)file);
}

bool platformFindPath(const char *path, uint32_t *attributes, char *foundName) {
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

bool platformMakeFolder(const char *path) {
    return CreateDirectoryA(path, 0) != 0;
}

unsigned platformDriveType(const char *rootPath) {
    return GetDriveTypeA(rootPath);
}

bool platformVolumeLabel(const char *rootPath, char *label, uint32_t capacity) {
    return GetVolumeInformationA(rootPath, label, capacity, 0, 0, 0, 0, 0) != 0;
}

void platformSetFileTime(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
    // DOS times are local; the file system wants UTC. Failures leave the
    // file with the time of its creation, which is all we could do anyway.
    FILETIME local, utc;
    DosDateTimeToFileTime(dosDate, dosTime, &local);
    LocalFileTimeToFileTime(&local, &utc);
    SetFileTime((HANDLE)file, &utc, &utc, &utc);
}

void platformOemToAnsi(char *text, uint32_t length) {
    OemToCharBuffA(text, text, length);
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
