// Each system's calls behind folder_listing.h: POSIX on Linux, the wide-
// character calls on Windows (in the \\?\ form past 260 characters), where a
// name with no UTF-8 form is refused, never replaced by one that names no file.
#include "tools/sfxbuild/common/folder_listing.h"

#include <stdio.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

#include "platform/long_path.h"
#include "tools/sfxbuild/common/build_error.h"

#ifdef _WIN32

namespace {

std::wstring wideFrom(const std::string &text, UINT codePage) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), nullptr, 0);
    if (length <= 0) throw BuildError("cannot convert the path " + text);
    std::wstring wide((size_t)length, L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), &wide[0], length);
    return wide;
}

bool hasLoneSurrogate(const wchar_t *wide) {
    for (; *wide; wide++) {
        if (*wide >= 0xD800 && *wide <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF)
            wide++;
        else if (*wide >= 0xD800 && *wide <= 0xDFFF)
            return true;
    }
    return false;
}

// A lone surrogate (NTFS allows them) has no UTF-8 form; failing beats
// storing a replacement character that names no file. Checked here rather
// than with WC_ERR_INVALID_CHARS, which Windows before Vista rejects.
bool utf8From(const wchar_t *wide, std::string &utf8) {
    if (hasLoneSurrogate(wide)) return false;
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    utf8.assign((size_t)length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, nullptr, nullptr);
    utf8.resize((size_t)length - 1);
    return true;
}

// Past 260 characters Windows reads a path only in its \\?\ form, which it
// takes exactly as given: the full path is made first (a relative one from
// the current folder), then put in that form as the stub puts its own.
std::wstring systemPath(const std::string &path) {
    std::wstring wide = wideFrom(path, CP_UTF8);
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) throw BuildError("cannot find the full path of " + path);
    std::wstring full((size_t)length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
    full.resize(length);
    if (full.size() < SFX_PLAIN_PATH_UNITS || full.compare(0, 4, L"\\\\?\\") == 0) return wide;
    std::wstring extended(full.size() + 8, L'\0');   // room for \\?\UNC
    uint32_t units = extendedPathForm((const uint16_t *)full.c_str(), (uint16_t *)&extended[0],
                                      (uint32_t)extended.size());
    if (units == 0) throw BuildError("cannot read " + path + ": its full path is not one Windows can take");
    extended.resize(units);
    return extended;
}

}  // namespace

// The command line arrives in the ANSI code page.
std::string walkRootPath(const std::string &argument) {
    std::wstring wide = wideFrom(argument, CP_ACP);
    std::string utf8;
    if (!utf8From(wide.c_str(), utf8)) throw BuildError("cannot convert the path " + argument);
    return utf8;
}

std::vector<std::string> folderNames(const std::string &path) {
    std::wstring pattern = systemPath(path) + L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) throw BuildError("cannot read folder " + path);
    std::vector<std::string> names;
    do {
        std::wstring n = found.cFileName;
        if (n == L"." || n == L"..") continue;
        std::string name;
        if (!utf8From(found.cFileName, name)) {
            FindClose(search);
            throw BuildError("a name in " + path + " is not valid Unicode; rename it");
        }
        names.push_back(name);
    } while (FindNextFileW(search, &found));
    bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    if (!complete) throw BuildError("cannot read folder " + path);
    return names;
}

// The item is opened, not looked up, so that a link is followed as the walk
// follows it; the handle gives the time in the file system's own 100 ns steps.
bool itemInfo(const std::string &path, ItemInfo &info) {
    HANDLE item = CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (item == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool known = GetFileInformationByHandle(item, &information) != 0;
    DWORD type = GetFileType(item);
    CloseHandle(item);
    if (!known) return false;
    info.kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ItemKind::Folder
                : type == FILE_TYPE_DISK                                   ? ItemKind::File
                                                                           : ItemKind::Other;
    info.size = (uint64_t)information.nFileSizeHigh << 32 | information.nFileSizeLow;
    const int64_t kTicksPerSecond = 10000000, kSecondsFrom1601To1970 = 11644473600;
    int64_t written = (int64_t)((uint64_t)information.ftLastWriteTime.dwHighDateTime << 32 |
                                information.ftLastWriteTime.dwLowDateTime);
    info.modified = (time_t)(written / kTicksPerSecond - kSecondsFrom1601To1970);
    info.modifiedFraction = (uint32_t)(written % kTicksPerSecond);
    return true;
}

static FILE *openForReading(const std::string &path) { return _wfopen(systemPath(path).c_str(), L"rb"); }

// The volume's serial number and the file index, as Windows NT and 95 both
// give them; only a handle opened for backup reaches a folder.
bool folderId(const std::string &path, FolderId &id) {
    HANDLE folder = CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool known = GetFileInformationByHandle(folder, &information) &&
                 (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(folder);
    if (!known) return false;
    id.volume = information.dwVolumeSerialNumber;
    id.index = (uint64_t)information.nFileIndexHigh << 32 | information.nFileIndexLow;
    return true;
}

#else

std::string walkRootPath(const std::string &argument) { return argument; }

std::vector<std::string> folderNames(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    if (!dir) throw BuildError("cannot read folder " + path);
    std::vector<std::string> names;
    while (struct dirent *d = readdir(dir)) {
        std::string n = d->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    return names;
}

bool itemInfo(const std::string &path, ItemInfo &info) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    info.kind = S_ISDIR(status.st_mode) ? ItemKind::Folder : S_ISREG(status.st_mode) ? ItemKind::File : ItemKind::Other;
    info.size = (uint64_t)status.st_size;
    info.modified = status.st_mtime;
    info.modifiedFraction = (uint32_t)(status.st_mtim.tv_nsec / 100);
    return true;
}

static FILE *openForReading(const std::string &path) { return fopen(path.c_str(), "rb"); }

bool folderId(const std::string &path, FolderId &id) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    id.volume = (uint64_t)status.st_dev;
    id.index = (uint64_t)status.st_ino;
    return true;
}

#endif

FILE *openItemFile(const std::string &path) { return openForReading(path); }

Bytes readItemFile(const std::string &path) {
    FILE *in = openForReading(path);
    if (!in) throw BuildError("cannot read " + path);
    Bytes bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0) bytes.insert(bytes.end(), block, block + got);
    bool failed = ferror(in) != 0;
    fclose(in);
    if (failed) throw BuildError("cannot read " + path);
    return bytes;
}
