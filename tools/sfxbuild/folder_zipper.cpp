// Zipping a folder: every file and sub-folder below it, sorted by name, with
// '/' separators; folders as entries whose names end in '/'. Files are
// deflated unless that would not make them smaller (or --store asks for no
// compression). Times are the files' modification times as local DOS times.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tools/raw_deflate.h"
#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/zip_archive.h"

namespace {

const uint32_t kDosDirectory = 0x10;
const uint32_t kDosArchive = 0x20;
const int kMaxDepth = 64;   // deeper means a link loop, not a real tree

// DOS times cover 1980..2107 in two-second steps; times outside are clamped.
void setDosTime(ZipEntry &entry, time_t when) {
    struct tm local;
#ifdef _WIN32
    struct tm *converted = localtime(&when);
    if (!converted) throw BuildError("cannot convert the time of \"" + entry.name + "\"");
    local = *converted;
#else
    if (!localtime_r(&when, &local)) throw BuildError("cannot convert the time of \"" + entry.name + "\"");
#endif
    int year = local.tm_year + 1900;
    if (year < 1980) {
        entry.dosDate = (1 << 5) | 1;
        entry.dosTime = 0;
        return;
    }
    if (year > 2107) {
        entry.dosDate = (uint16_t)((127 << 9) | (12 << 5) | 31);
        entry.dosTime = (uint16_t)((23 << 11) | (59 << 5) | 29);
        return;
    }
    entry.dosDate = (uint16_t)(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    entry.dosTime = (uint16_t)((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

Bytes readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot read " + path);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError("cannot read " + path);
    return bytes;
}

Bytes compressed(const Bytes &input) {
    Bytes out;
    if (!deflateRaw(input, 9, Z_DEFAULT_STRATEGY, out)) throw BuildError("the compressor failed");
    return out;
}

void addFile(ZipArchive &archive, const std::string &path, const std::string &name, time_t when, bool store) {
    ZipEntry e;
    e.name = name;
    checkEntrySupported(e);
    Bytes content = readWholeFile(path);
    if (content.size() > 0xFFFFFFFEu) throw BuildError(path + " is too large for a ZIP archive without ZIP64");
    e.crc = (uint32_t)crc32(0, content.data(), (uInt)content.size());
    e.uncompressedSize = (uint32_t)content.size();
    e.externalAttributes = kDosArchive;
    setDosTime(e, when);
    Bytes packed;
    if (!store && !content.empty()) packed = compressed(content);
    if (!store && !content.empty() && packed.size() < content.size()) {
        e.method = ZIP_METHOD_DEFLATE;
        e.versionNeeded = 20;
        e.data = std::move(packed);
    } else {
        e.method = ZIP_METHOD_STORED;
        e.versionNeeded = 10;
        e.data = std::move(content);
    }
    e.compressedSize = (uint32_t)e.data.size();
    archive.entries.push_back(std::move(e));
}

void addFolder(ZipArchive &archive, const std::string &path, const std::string &prefix, bool store, int depth) {
    if (depth > kMaxDepth) throw BuildError(path + ": folders nested deeper than " + std::to_string(kMaxDepth) + " levels");
    DIR *dir = opendir(path.c_str());
    if (!dir) throw BuildError("cannot read folder " + path);
    std::vector<std::string> names;
    while (struct dirent *d = readdir(dir)) {
        std::string n = d->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string child = path + "/" + n;
        struct stat info;
        if (stat(child.c_str(), &info) != 0) throw BuildError("cannot read " + child);
        if (S_ISDIR(info.st_mode)) {
            ZipEntry e;
            e.name = prefix + n + "/";
            checkEntrySupported(e);
            e.versionNeeded = 10;
            e.externalAttributes = kDosDirectory;
            setDosTime(e, info.st_mtime);
            archive.entries.push_back(e);
            addFolder(archive, child, e.name, store, depth + 1);
        } else if (S_ISREG(info.st_mode)) {
            addFile(archive, child, prefix + n, info.st_mtime, store);
        } else {
            throw BuildError(child + " is neither a file nor a folder");
        }
    }
}

}  // namespace

ZipArchive zipFolder(const std::string &folder, bool store) {
    ZipArchive archive;
    addFolder(archive, folder, "", store, 0);
    return archive;
}
