// Spanned sets: the archive written in consecutive pieces onto several disks,
// one volume file per disk, read by the stub front to back. A set never holds
// what the stub cannot read on its disks (entries of 4 GiB, ZIP64 records).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/sfxbuild/archive/pieces.h"
#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/common/bytes.h"
#include "tools/sfxbuild/output/options.h"

// Disks are numbered from 1 on their labels; 65535 is no valid label number.
#define DISK_SET_MAX_DISKS 65534

// "1440k", "2m", "100000": a disk size in bytes (k = 1024, m = 1048576).
uint32_t parseDiskSize(const std::string &text);

struct DiskSetVolumes {
    std::vector<Pieces> volumes;  // the archive's bytes on each disk, disk 1 first
    bool firstEndsInData = false; // disk 1's piece stops inside an entry's data
};

// Lays the archive out over disks. Disk 1's volume file holds firstCapacity
// bytes of it starting at file offset firstBase (behind the stub when the
// stub is the volume file); every other disk holds at most diskSize bytes
// from offset 0. firstBetweenRecords: disk 1's piece ends between records,
// so that bytes appended to it (a code signature) are stepped over as the
// stub steps over any unknown bytes between the records of a set, instead of
// being read as entry data.
DiskSetVolumes splitArchive(const ZipArchive &archive, uint32_t firstBase, uint32_t firstCapacity,
                            uint32_t diskSize, bool firstBetweenRecords = false);

// Writes disk1/, disk2/, ... into folder: each holds its volume file, named
// volumeName, and .windows-label with the disk's label; disk1 also holds
// the stub (stub, then stubTail) under stubName (which may equal volumeName: the stub is then the
// volume file and volumes[0] is already inside it). Files named in
// foreignNames (volume files of the other kind, from an earlier build) are
// removed from the disk folders, and so are disk folders beyond the set.
void writeDiskFolders(const std::string &folder, const std::string &stubName, const Bytes &stub, const Pieces &stubTail,
                      const std::string &volumeName, const std::vector<Pieces> &volumes,
                      const std::vector<std::string> &foreignNames);

std::string diskLabel(size_t diskNumber);   // "PKBACK# 001"

// Builds the set of o.output (DIR/NAME.EXE): the folders DIR/disk1, disk2,
// ... Returns the path of disk 1's self-extractor. room: what a code
// signature will add to it, taken from disk 1's share; the signer may also
// pad the file to 8 bytes first.
std::string buildDiskSet(const Options &o, const ZipArchive &archive, uint32_t room);
