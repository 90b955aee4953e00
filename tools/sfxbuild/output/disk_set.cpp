// Spanned sets (--span), laid out and written into one folder per disk. The
// layout never breaks what the stub reads from a set:
//
// What the stub reads from a set, and so what this writer keeps true:
// - The walk starts at archiveOffset of the stub (".EXE" volumes) or at
//   offset 0 of disk 1's ".ZIP" file, reads 4-byte signatures and ends at the
//   first central directory header; the end record is never read.
// - A signature or a local header body that comes up short is dropped and
//   read again from the start of the next disk. The name, the extra field
//   (skipped by a seek), the 12-byte encryption header and the data
//   descriptor (skipped by a seek) are taken from the current disk only. So
//   a local record from its signature through its encryption header stays on
//   one disk, and a data descriptor stays with the last byte of its data.
// - Entry data is read in pieces that stop at the end of a volume file, so it
//   may be split anywhere; but a volume file must end where its piece ends,
//   as bytes behind the piece would be read as data.
// - An entry the user declines to overwrite is skipped by counting its bytes
//   across each disk change; bytes where a record should start and none does
//   are refused. Every split inside an entry still leaves a multiple of four
//   of its bytes for the disks that follow, as it did for earlier stubs that
//   stepped through the rest four bytes at a time: the layout, and so every
//   set built from the same input, stays as it was.
// Records give offsets in the volume file of the disk they are on, and disk
// numbers counted from 0. Disk 1's file may be the stub, so its offsets are
// absolute in that file, as in a self-extractor on one disk. The set starts
// with the split marker 50 4B 07 08, which the stub steps over and other ZIP
// tools expect at the start of a split archive.
#include "tools/sfxbuild/output/disk_set.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "image/sfx_config.h"
#include "tools/sfxbuild/archive/zip_writer.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/output/finished_image.h"

namespace {

const size_t kNoCut = SIZE_MAX;
// Disk 1 of a set holds the stub, its texts and at least this much of the
// archive, so that its piece can end inside entry data only past the stub's
// last aligned section boundary.
const uint32_t kFirstDiskArchiveMinimum = 512;

std::string tooSmall(const std::string &what, size_t size) {
    return "--span SIZE is too small: " + what + " (" + std::to_string(size) + " bytes) does not fit on one disk";
}

// Where the next split of an entry's remaining bytes may go: all of them if
// they fit, else the most that fit, end no later than maxCut (the bytes kept
// together at the entry's end), and leave a multiple of four behind.
size_t bestCut(uint64_t left, uint64_t maxCut, size_t space) {
    if (left <= space) return (size_t)left;
    size_t k = (size_t)std::min<uint64_t>(space, maxCut);
    for (int tries = 0; tries < 4; tries++, k--) {
        if ((left - k) % 4 == 0) return k;
        if (k == 0) break;
    }
    return kNoCut;
}

class Disks {
public:
    Disks(uint32_t firstBase, uint32_t firstCapacity, uint32_t diskSize) : diskSize_(diskSize) {
        volumes.emplace_back();
        bases_.push_back(firstBase);
        capacities_.push_back(firstCapacity);
    }

    std::vector<Pieces> volumes;
    bool firstEndsInData = false;
    bool wholeOnFirst = false;   // disk 1 takes whole entries only

    size_t space() const { return capacities_.back() - volumes.back().size(); }
    uint16_t disk() const { return (uint16_t)(volumes.size() - 1); }
    uint32_t offset() const { return bases_.back() + (uint32_t)volumes.back().size(); }
    Pieces &current() { return volumes.back(); }

    void nextDisk() {
        if (volumes.size() >= DISK_SET_MAX_DISKS)
            throw BuildError("the set would need more than " + std::to_string(DISK_SET_MAX_DISKS) + " disks");
        volumes.emplace_back();
        bases_.push_back(0);
        capacities_.push_back(diskSize_);
    }

    void put(const uint8_t *bytes, size_t count) { volumes.back().put(bytes, count); }

    // A record that is never split: on this disk if it fits, else on the next.
    void putWhole(const Bytes &record, const std::string &what) {
        if (record.size() > diskSize_) throw BuildError(tooSmall(what, record.size()));
        if (record.size() > space()) nextDisk();
        put(record.data(), record.size());
    }

private:
    uint32_t diskSize_;
    std::vector<uint32_t> bases_, capacities_;
};

struct Placed {
    uint16_t disk;
    uint32_t offset;
};

// The part of an entry behind its local header (and encryption header): its
// data from headData on, then its descriptor; put on the disks in cuts.
struct EntryRest {
    const ZipEntry &e;
    uint64_t headData;
    Bytes descriptor;
    uint64_t size() const { return e.compressedSize - headData + descriptor.size(); }
    void put(Pieces &out, uint64_t from, uint64_t count) const {
        uint64_t dataLeft = e.compressedSize - headData;
        if (from < dataLeft) {
            uint64_t n = std::min(count, dataLeft - from);
            out.putEntryData(e, headData + from, n);
            from += n;
            count -= n;
        }
        if (count) out.put(descriptor.data() + (from - dataLeft), (size_t)count);
    }
};

Placed putEntry(Disks &disks, const ZipEntry &e) {
    std::string what = "the header of \"" + e.name + "\"";
    Bytes head = localHeaderRecord(e);
    size_t headData = (e.flags & ZIP_FLAG_ENCRYPTED) ? (size_t)std::min<uint64_t>(12, e.compressedSize) : 0;
    size_t headAt = head.size();
    head.resize(headAt + headData);
    if (headData) readEntryData(e, 0, head.data() + headAt, headData);
    Bytes descriptor = descriptorRecord(e);
    if (headData == e.compressedSize) {
        putBytes(head, descriptor);
        descriptor.clear();
    }
    EntryRest rest{e, headData, descriptor};
    uint64_t restSize = rest.size();
    size_t kept = descriptor.empty() ? 0 : descriptor.size() + 1;
    uint64_t maxCut = restSize - kept;

    auto startsHere = [&] {
        if (disks.disk() == 0 && disks.wholeOnFirst) return head.size() + restSize <= disks.space();
        return head.size() <= disks.space() && bestCut(restSize, maxCut, disks.space() - head.size()) != kNoCut;
    };
    if (!startsHere()) {
        disks.nextDisk();
        if (!startsHere()) throw BuildError(tooSmall(what, head.size() + std::min<uint64_t>(restSize, kept + 3)));
    }
    Placed placed = {disks.disk(), disks.offset()};
    disks.put(head.data(), head.size());
    uint64_t done = 0;
    for (;;) {
        uint64_t left = restSize - done;
        size_t k = bestCut(left, done < maxCut ? maxCut - done : 0, disks.space());
        if (k == kNoCut) throw BuildError(tooSmall("the data of \"" + e.name + "\"", left));
        rest.put(disks.current(), done, k);
        done += k;
        if (done == restSize) break;
        if (disks.disk() == 0) disks.firstEndsInData = true;
        disks.nextDisk();
    }
    return placed;
}

}  // namespace

uint32_t parseDiskSize(const std::string &text) {
    std::string bad = "--span takes a size in bytes, with k or m for KiB or MiB (1420k, 2m), not \"" + text + "\"";
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
    if (digits == 0 || digits > 10 || text.size() > digits + 1) throw BuildError(bad);
    uint64_t size = std::stoull(text.substr(0, digits));
    if (text.size() > digits) {
        char suffix = text[digits];
        if (suffix == 'k' || suffix == 'K') size *= 1024;
        else if (suffix == 'm' || suffix == 'M') size *= 1024 * 1024;
        else throw BuildError(bad);
    }
    if (size == 0) throw BuildError("--span SIZE must not be 0");
    if (size > 0x7FFFFFFF) throw BuildError("--span SIZE must be below 2 GiB, which the stub cannot read past");
    return (uint32_t)size;
}

DiskSetVolumes splitArchive(const ZipArchive &archive, uint32_t firstBase, uint32_t firstCapacity,
                            uint32_t diskSize, bool firstBetweenRecords) {
    checkArchiveWritable(archive);
    Disks disks(firstBase, firstCapacity, diskSize);
    disks.wholeOnFirst = firstBetweenRecords;
    disks.putWhole(Bytes(kSplitMarker, kSplitMarker + 4), "the split marker");
    for (const ZipEntry &e : archive.entries)
        if (entryNeedsZip64(e))
            throw BuildError("entry \"" + e.name + "\" is 4 GiB or more: a spanned set cannot hold it; use --volumes");
    std::vector<Placed> locals;
    for (const ZipEntry &e : archive.entries) locals.push_back(putEntry(disks, e));

    if (archive.entries.size() >= 0xFFFF)
        throw BuildError("a spanned set holds at most 65,534 entries (older stubs read no ZIP64 end record)");
    EndRecordFields end;
    end.entryCount = archive.entries.size();
    uint64_t directoryBytes = 0;
    for (size_t i = 0; i < archive.entries.size(); i++) {
        const ZipEntry &e = archive.entries[i];
        Bytes header = centralHeaderRecord(e, locals[i].disk, locals[i].offset);
        uint16_t before = disks.disk();
        disks.putWhole(header, "the directory entry of \"" + e.name + "\"");
        if (i == 0) {
            end.directoryDisk = disks.disk();
            end.directoryOffset = disks.offset() - (uint32_t)header.size();
        }
        if (disks.disk() != before) end.entriesOnThisDisk = 0;
        end.entriesOnThisDisk++;
        directoryBytes += header.size();
    }
    if (directoryBytes > 0xFFFFFFFFu) throw BuildError("the central directory is too large");
    end.directorySize = directoryBytes;
    Bytes probe = endRecords(end, archive.comment, 0);
    if (probe.size() > diskSize) throw BuildError(tooSmall("the end record", probe.size()));
    if (probe.size() > disks.space()) {
        disks.nextDisk();
        end.entriesOnThisDisk = 0;
    }
    if (archive.entries.empty()) {
        end.directoryDisk = disks.disk();
        end.directoryOffset = disks.offset();
    }
    end.thisDisk = disks.disk();
    Bytes record = endRecords(end, archive.comment, disks.offset());
    disks.put(record.data(), record.size());

    DiskSetVolumes result;
    result.volumes = std::move(disks.volumes);
    result.firstEndsInData = disks.firstEndsInData;
    return result;
}

std::string diskLabel(size_t diskNumber) {
    char label[32];
    snprintf(label, sizeof label, "PKBACK# %03u", (unsigned)diskNumber);
    return label;
}

void writeDiskFolders(const std::string &folder, const std::string &stubName, const Bytes &stub, const Pieces &stubTail,
                      const std::string &volumeName, const std::vector<Pieces> &volumes,
                      const std::vector<std::string> &foreignNames) {
    auto diskFolder = [&](size_t n) { return folder + "/disk" + std::to_string(n); };
    for (size_t n = 1; n <= volumes.size(); n++) {
        std::string disk = diskFolder(n);
        makeFolder(disk);
        for (const std::string &name : foreignNames)
            if (!(n == 1 && name == stubName)) removeFile(disk + "/" + name);
        if (n == 1) writePiecesAtomically(disk + "/" + stubName, stub, stubTail);
        if (n > 1 || volumeName != stubName) writePiecesAtomically(disk + "/" + volumeName, Bytes(), volumes[n - 1]);
        std::string label = diskLabel(n);
        writeAtomically(disk + "/.windows-label", Bytes(label.begin(), label.end()));
    }
    // Disks left over from an earlier, longer set would be asked for by no one
    // but would confuse whoever copies the folders.
    for (size_t n = volumes.size() + 1; isFolder(diskFolder(n)); n++) {
        std::string disk = diskFolder(n);
        removeFile(disk + "/.windows-label");
        removeFile(disk + "/" + volumeName);
        for (const std::string &name : foreignNames) removeFile(disk + "/" + name);
        rmdir(disk.c_str());   // only when nothing else is in it
    }
}

std::string buildDiskSet(const Options &o, const ZipArchive &archive, uint32_t room) {
    std::string folder, name, base;
    splitOutputPath(o.output, folder, name, base);
    Image image = startImage(o);
    uint32_t alignment = image.layout.fileAlignment;
    uint32_t stubFileSize = alignUp(image.archiveOffset, alignment);
    uint32_t signatureShare = room ? room + 8 : 0;
    uint64_t needed = (uint64_t)stubFileSize + kFirstDiskArchiveMinimum + signatureShare;
    if (o.spanSize < needed)
        throw BuildError("--span " + std::to_string(o.spanSize) +
                         " is too small: disk 1 must hold the stub with its texts (" + std::to_string(stubFileSize) +
                         " bytes)" + (room ? ", the signature's room (" + std::to_string(signatureShare) + ")" : "") +
                         " and at least " + std::to_string(kFirstDiskArchiveMinimum) +
                         " bytes of the archive; give at least " + std::to_string(needed));

    DiskSetVolumes set;
    uint32_t rawSize;
    uint32_t firstDisk = o.spanSize - signatureShare;
    if (o.volumeExe) {
        // Disk 1's volume file is the stub itself, with the archive behind its
        // texts. A signature appended to it must fall between records.
        set = splitArchive(archive, image.archiveOffset, firstDisk - image.archiveOffset, o.spanSize, room != 0);
        image.tail = std::move(set.volumes[0]);
        uint32_t length = (uint32_t)(image.file.size() + image.tail.size());
        if (set.volumes.size() == 1) {
            // The whole archive, end record included: its comment covers the
            // padding and the signature, as in a single finished file.
            uint32_t endRecordOffset = length - 22 - (uint32_t)archive.comment.size();
            coverImageTail(image, endRecordOffset, room);
        } else if (length < stubFileSize) {
            // Zeros between records are stepped over; inside data they would be read.
            if (set.firstEndsInData) throw BuildError("internal error: disk 1 would end inside entry data");
            image.tail.putZeros(stubFileSize - length);
        }
        rawSize = ((uint32_t)(image.file.size() + image.tail.size()) - image.payloadStart) / alignment * alignment;
    } else {
        set = splitArchive(archive, 0, firstDisk - stubFileSize, o.spanSize);
        image.file.resize(stubFileSize, 0);
        rawSize = stubFileSize - image.payloadStart;
    }
    // The stub never checks the end record of a set: it lies on the last disk.
    finishImage(image, o, rawSize, 0,
                optionsFor(o, archive) | SFXOPT_SPANNED | (o.volumeExe ? SFXOPT_VOLUME_EXE : 0),
                totalUncompressedSize(archive));

    std::string volumeName = o.volumeExe ? name : base + ".ZIP";
    std::vector<std::string> foreign = {o.volumeExe ? base + ".ZIP" : name};
    writeDiskFolders(folder, name, image.file, image.tail, volumeName, set.volumes, foreign);
    return folder + "/disk1/" + name;
}
