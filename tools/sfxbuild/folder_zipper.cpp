// Zipping a folder: every file and sub-folder below it, sorted by name, with
// '/' separators; folders as entries whose names end in '/'. Files are
// deflated unless that would not make them smaller (or level 0 asks for no
// compression). Times are the files' modification times as local DOS times.
// The walk lists the entries first; the files are then read and compressed
// on several threads, each into its own entry, so the order and the bytes
// are the walk's whatever the threads do.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/deflate_encoder.h"
#include "tools/sfxbuild/parallel_jobs.h"
#include "tools/sfxbuild/progress_line.h"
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

// A file waiting to be read and compressed into entries[entry].
struct PendingFile {
    size_t entry;
    std::string path;
    uint64_t size;
};

void addFile(ZipArchive &archive, std::vector<PendingFile> &pending, const std::string &path,
             const std::string &name, const struct stat &info) {
    ZipEntry e;
    e.name = name;
    checkEntrySupported(e);
    if ((uint64_t)info.st_size > 0xFFFFFFFEu) throw BuildError(path + " is too large for a ZIP archive without ZIP64");
    e.externalAttributes = kDosArchive;
    setDosTime(e, info.st_mtime);
    pending.push_back({archive.entries.size(), path, (uint64_t)info.st_size});
    archive.entries.push_back(std::move(e));
}

void addFolder(ZipArchive &archive, std::vector<PendingFile> &pending, const std::string &path,
               const std::string &prefix, int depth) {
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
            addFolder(archive, pending, child, e.name, depth + 1);
        } else if (S_ISREG(info.st_mode)) {
            addFile(archive, pending, child, prefix + n, info);
        } else {
            throw BuildError(child + " is neither a file nor a folder");
        }
    }
}

}  // namespace

void packEntryData(ZipEntry &e, Bytes content, int level) {
    if (content.size() > 0xFFFFFFFEu) throw BuildError("\"" + e.name + "\" is too large for a ZIP archive without ZIP64");
    e.crc = (uint32_t)crc32(0, content.data(), (uInt)content.size());
    e.uncompressedSize = (uint32_t)content.size();
    Bytes packed;
    if (level > 0 && !content.empty() && deflateBuffer(content, level, packed) && packed.size() < content.size()) {
        e.method = ZIP_METHOD_DEFLATE;
        e.versionNeeded = 20;
        e.data = std::move(packed);
    } else {
        e.method = ZIP_METHOD_STORED;
        e.versionNeeded = 10;
        e.data = std::move(content);
    }
    e.compressedSize = (uint32_t)e.data.size();
}

ZipArchive zipFolder(const std::string &folder, const PackOptions &pack) {
    ZipArchive archive;
    std::vector<PendingFile> pending;
    addFolder(archive, pending, folder, "", 0);
    uint64_t total = 0;
    for (const PendingFile &f : pending) total += f.size;
    ProgressLine progress("packing", pending.size(), total, pack.quiet);
    runJobs(
        pending.size(), pack.threads,
        [&](size_t i) {
            const PendingFile &f = pending[i];
            ZipEntry &e = archive.entries[f.entry];
            packEntryData(e, readWholeFile(f.path), pack.level);
            progress.add(1, e.uncompressedSize);
        },
        [&] { progress.show(); });
    progress.finish();
    return archive;
}
