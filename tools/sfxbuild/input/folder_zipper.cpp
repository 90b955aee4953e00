// A folder given as input, zipped into the archive the builder embeds. The
// folder is only read; this build's own output in it is left out.
//
// Zipping a folder: every file and sub-folder below it, sorted by name, with
// '/' separators; folders as entries whose names end in '/'. Files are
// deflated unless that would not make them smaller (or level 0 asks for no
// compression). Times are the files' modification times as local DOS times.
// The walk lists the entries first; the files are then read and compressed
// on several threads, each into its own entry, so the order and the bytes
// are the walk's whatever the threads do.
//
// Beside the local DOS time each entry carries its time in UTC, which an
// unzip in another time zone, or across a change to summer time, sets as it
// was: the extended timestamp (seconds), and the NTFS field where the file
// system gives the time to a finer step than the second. With
// SOURCE_DATE_EPOCH set (the convention of reproducible builds), every time
// written is clamped to that moment: two builds of one checkout give the same
// bytes, whenever its files were written. What this build itself writes (the
// output, its temporary files, the disk folders of a set) is left out, as
// zip tools leave out the archive they write, and named on stderr.
//
// Names are stored as the UTF-8 the listing gives; one that is not plain
// ASCII is marked as UTF-8 (flag bit 11), so that readers do not take it for
// the DOS code page. Plain ASCII names are left unmarked, which keeps their
// archives as they have always been.
#include "tools/sfxbuild/input/folder_zipper.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <memory>

#include "engine/text.h"
#include "tools/sfxbuild/archive/entry_packing.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/code_page.h"
#include "tools/sfxbuild/common/folder_listing.h"
#include "tools/sfxbuild/common/parallel_jobs.h"
#include "tools/sfxbuild/common/progress_line.h"
#include "tools/sfxbuild/input/name_check.h"
#include "tools/sfxbuild/input/zip_reader.h"

namespace {

const uint32_t kDosDirectory = 0x10;
const uint32_t kDosArchive = 0x20;
// Deeper than any real tree, as deep as installer mode's delete walks, and
// well inside the walk's own stack. A link loop is caught before this.
const int kMaxDepth = 1024;
// Files up to this size are read whole and packed by the strongest encoder;
// larger ones are streamed through zlib (at most level 9) in blocks, so that
// a folder of any size packs in the same bounded memory.
const uint64_t kWholeFileLimit = 64u << 20;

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

// The moment SOURCE_DATE_EPOCH names, or -1 when it is not set. A value
// that is not a plain count of seconds is refused rather than ignored: the
// build that asks for it counts on getting it.
int64_t sourceDateEpoch() {
    const char *value = getenv("SOURCE_DATE_EPOCH");
    if (!value || !*value) return -1;
    int64_t seconds = 0;
    for (const char *p = value; *p; ++p) {
        if (*p < '0' || *p > '9' || seconds > (INT64_MAX - 9) / 10)
            throw BuildError(std::string("SOURCE_DATE_EPOCH must be a number of seconds, not \"") + value + "\"");
        seconds = seconds * 10 + (*p - '0');
    }
    return seconds;
}

void putTimeField(Bytes &extra, uint16_t tag, const Bytes &field) {
    put16(extra, tag);
    put16(extra, (uint16_t)field.size());
    putBytes(extra, field);
}

// The DOS time, and the same moment in UTC in the extra fields of both
// headers; a time later than the clamp becomes the clamp.
void setTimes(ZipEntry &entry, const ItemInfo &info, int64_t clamp) {
    int64_t seconds = (int64_t)info.modified;
    uint32_t fraction = info.modifiedFraction % 10000000;
    if (clamp >= 0 && (seconds > clamp || (seconds == clamp && fraction > 0))) {
        seconds = clamp;
        fraction = 0;
    }
    setDosTime(entry, (time_t)seconds);
    Bytes extra;
    if (seconds >= INT32_MIN && seconds <= INT32_MAX) {
        Bytes timestamp{1};   // the modification time alone
        put32(timestamp, (uint32_t)(int32_t)seconds);
        putTimeField(extra, 0x5455, timestamp);
    }
    if (fraction > 0) {
        const int64_t kSeconds1601To1970 = 11644473600LL;
        uint64_t ticks = (uint64_t)(seconds + kSeconds1601To1970) * 10000000 + fraction;
        Bytes ntfs;
        put32(ntfs, 0);   // reserved
        put16(ntfs, 1);   // the attribute of the three times
        put16(ntfs, 24);
        // Access and creation take the modification time: the source's own
        // change with every read of it, and no build could repeat them.
        for (int i = 0; i < 3; ++i) {
            put32(ntfs, (uint32_t)ticks);
            put32(ntfs, (uint32_t)(ticks >> 32));
        }
        putTimeField(extra, 0x000A, ntfs);
    }
    entry.localExtra = entry.centralExtra = extra;
}

// The name as it can be shown whatever it holds: bytes that are not ASCII as \xNN.
std::string escapedName(const std::string &name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (unsigned char c : name) {
        if (c < 0x80) {
            shown += (char)c;
        } else {
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        }
    }
    return shown;
}

// Sets the name and refuses what the stub could not create; the length rule
// counts the stored bytes, so a UTF-8 name meets it in bytes, not letters.
// A name the stub would refuse rather than guess is refused here, where it
// can still be renamed. A marked entry also says it was made on NTFS rather
// than FAT (ZIP_MADE_ON_NTFS).
void nameEntry(ZipEntry &entry, const std::string &name) {
    entry.name = name;
    if (!isPlainAscii(name)) {
        if (!isValidUtf8(name))
            throw BuildError("entry \"" + escapedName(name) + "\": the name is not valid UTF-8; rename it");
        entry.flags |= ZIP_FLAG_UTF8_NAME;
        entry.versionMadeBy = ZIP_MADE_ON_NTFS;
    }
    checkEntrySupported(entry);
}

// A file waiting to be read and compressed into entries[entry].
struct PendingFile {
    size_t entry;
    std::string path;
    uint64_t size;
};

void addFile(ZipArchive &archive, std::vector<PendingFile> &pending, const std::string &path,
             const std::string &name, const ItemInfo &info, int64_t clamp) {
    ZipEntry e;
    nameEntry(e, name);
    e.externalAttributes = kDosArchive;
    setTimes(e, info, clamp);
    pending.push_back({archive.entries.size(), path, info.size});
    archive.entries.push_back(std::move(e));
}

// What the walk collects besides the entries.
struct Walk {
    ZipArchive &archive;
    std::vector<PendingFile> pending;
    const OwnOutput &own;
    std::vector<std::string> leftOut;   // paths of this build's own output
    int64_t clamp;                      // SOURCE_DATE_EPOCH, or -1
    std::vector<FolderId> above;        // the folders the walk is inside
};

void addFolder(Walk &walk, const std::string &path, const std::string &prefix, int depth) {
    if (depth > kMaxDepth) throw BuildError(path + ": folders nested deeper than " + std::to_string(kMaxDepth) + " levels");
    ZipArchive &archive = walk.archive;
    FolderId here;
    bool identified = folderId(path, here);
    if (identified && std::find(walk.above.begin(), walk.above.end(), here) != walk.above.end())
        throw BuildError(path + ": a link leads back to a folder above it, so the tree never ends");
    std::vector<std::string> names = folderNames(path);
    std::sort(names.begin(), names.end());
    bool outputMayBeHere = walk.own.known && identified && here == walk.own.folder;
    if (identified) walk.above.push_back(here);
    for (const std::string &n : names) {
        std::string child = path + "/" + n;
        ItemInfo info;
        if (!itemInfo(child, info)) throw BuildError("cannot read " + child);
        if (outputMayBeHere && isOwnOutput(walk.own, here, n, info.kind)) {
            walk.leftOut.push_back(child);
            continue;
        }
        if (info.kind == ItemKind::Folder) {
            ZipEntry e;
            nameEntry(e, prefix + n + "/");
            e.versionNeeded = 10;
            e.externalAttributes = kDosDirectory;
            setTimes(e, info, walk.clamp);
            archive.entries.push_back(e);
            addFolder(walk, child, e.name, depth + 1);
        } else if (info.kind == ItemKind::File) {
            addFile(archive, walk.pending, child, prefix + n, info, walk.clamp);
        } else {
            throw BuildError(child + " is neither a file nor a folder");
        }
    }
    if (identified) walk.above.pop_back();
}

// Packs a file of size bytes, read in pieces: small files whole, as
// packEntryData does; a large one streamed through zlib into a spill file
// (or, stored, referred to where it lies), so memory stays flat.
void packFileEntry(ZipEntry &e, const std::string &path, uint64_t size, int level) {
    if (size <= kWholeFileLimit) {
        packEntryData(e, readItemFile(path), level);
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> in(openItemFile(path), fclose);
    if (!in) throw BuildError("cannot read " + path);
    StreamedContent content = streamContent(
        [&](uint8_t *into, size_t count) {
            size_t got = fread(into, 1, count, in.get());
            if (got == 0 && ferror(in.get())) throw BuildError("cannot read " + path);
            return got;
        },
        level, level > 0 ? UINT64_MAX : 0);
    in.reset();
    if (content.size != size) throw BuildError(path + " changed its size while it was packed");
    e.crc = content.crc;
    e.uncompressedSize = size;
    e.data.clear();
    if (!content.spill.empty()) {
        e.method = ZIP_METHOD_DEFLATE;
        e.versionNeeded = 20;
        e.dataFile = content.spill;
        e.compressedSize = content.packedSize;
    } else {
        // Stored: the bytes stay in the file and are copied from there.
        e.method = ZIP_METHOD_STORED;
        e.versionNeeded = 10;
        e.dataFile = path;
        e.compressedSize = size;
    }
    e.dataOffset = 0;
}

}  // namespace

ZipArchive zipFolder(const std::string &folder, const PackOptions &pack, const OwnOutput &own) {
    ZipArchive archive;
    Walk walk{archive, {}, own, {}, sourceDateEpoch(), {}};
    addFolder(walk, walkRootPath(folder), "", 0);
    if (!walk.leftOut.empty()) {
        std::string list;
        for (const std::string &path : walk.leftOut) list += (list.empty() ? "" : ", ") + path;
        fprintf(stderr, "sfxbuild: leaving out %s: this build's own output\n", list.c_str());
    }
    checkEntryNames(archive);   // before any file is read
    const std::vector<PendingFile> &pending = walk.pending;
    uint64_t total = 0;
    for (const PendingFile &f : pending) total += f.size;
    ProgressLine progress("packing", pending.size(), total, pack.quiet);
    runJobs(
        pending.size(), pack.threads,
        [&](size_t i) {
            const PendingFile &f = pending[i];
            ZipEntry &e = archive.entries[f.entry];
            packFileEntry(e, f.path, f.size, pack.level);
            progress.add(1, e.uncompressedSize);
        },
        [&] { progress.show(); });
    progress.finish();
    return archive;
}
