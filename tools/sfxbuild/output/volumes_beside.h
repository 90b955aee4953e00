// Volumes beside the program (--volumes, or a payload too large for one
// file): NAME.exe and the volume files of a split archive in its folder.
// Volume files are named and cut here alone; the program file's image is
// finished_image's.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/sfxbuild/archive/pieces.h"
#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/output/options.h"

// Volumes beside the program (--volumes): NAME.exe holds the stub, the split
// marker and the whole entries that fit into firstCapacity bytes from
// firstBase on; the rest of the archive runs on through the volume files
// beside it, each exactly volumeSize bytes but the last, records cut
// anywhere. The end records always lie whole on the last volume.
struct VolumesBeside {
    Pieces first;                 // behind the stub's texts in NAME.exe
    std::vector<Pieces> volumes;  // NAME.z02, NAME.z03, ..., NAME.zip
    uint32_t endRecordOffset = 0; // the end record's offset in NAME.zip, which holds it whole
};
VolumesBeside layOutVolumesBeside(const ZipArchive &archive, uint32_t firstBase, uint64_t firstCapacity,
                                  uint32_t volumeSize);

// "700m", "2g", "100000": a volume size in bytes (k, m, g), up to 4 GiB - 1.
uint32_t parseVolumeSize(const std::string &text);
// NAME.z02, ..., NAME.z99, NAME.z100, ...; the last volume is NAME.zip.
std::string volumeFileName(const std::string &base, size_t part, size_t parts);

// Builds NAME.exe and its volumes beside it. Returns the path of NAME.exe.
// room: what a code signature will add to it.
std::string buildVolumesBeside(const Options &o, const ZipArchive &archive, uint32_t room);
