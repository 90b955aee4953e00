// Volumes beside the program (--volumes), laid out and written. The program
// file never ends inside an entry, so that a signature can follow it, and the
// end records never straddle two volumes.
//
// NAME.exe holds the stub, the split marker and the whole entries that fit;
// the rest of the archive runs on through NAME.z02, NAME.z03, ... and
// NAME.zip, a split archive other ZIP tools read, records cut anywhere.
#include "tools/sfxbuild/output/volumes_beside.h"

#include <stdio.h>

#include <algorithm>

#include "image/sfx_config.h"
#include "tools/sfxbuild/archive/zip_writer.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/output/finished_image.h"

namespace {

// An extra-field tag no reader knows, so every reader steps over it: room
// that moves the end records onto the last volume whole.
const uint16_t kPaddingTag = 0x5050;
const uint32_t kSmallestVolume = 64 * 1024;

}  // namespace

uint32_t parseVolumeSize(const std::string &text) {
    std::string bad = "--volumes takes a size in bytes, with k, m or g for KiB, MiB or GiB (700m, 2g), not \"" +
                      text + "\"";
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
    if (digits == 0 || digits > 10 || text.size() > digits + 1) throw BuildError(bad);
    uint64_t size = std::stoull(text.substr(0, digits));
    if (text.size() > digits) {
        char suffix = (char)(text[digits] | 0x20);
        if (suffix == 'k') size <<= 10;
        else if (suffix == 'm') size <<= 20;
        else if (suffix == 'g') size <<= 30;
        else throw BuildError(bad);
    }
    if (size < kSmallestVolume) throw BuildError("--volumes SIZE must be at least 64k");
    // FAT32 holds no file of 4 GiB; 4g itself is taken as the most it holds.
    if (size == (uint64_t)4 << 30) size--;
    if (size > 0xFFFFFFFFu) throw BuildError("--volumes SIZE must be below 4 GiB, the most FAT32 holds in one file");
    return (uint32_t)size;
}

std::string volumeFileName(const std::string &base, size_t part, size_t parts) {
    if (part == parts) return base + ".zip";
    char suffix[24];
    snprintf(suffix, sizeof suffix, ".z%02u", (unsigned)part);
    return base + suffix;
}

VolumesBeside layOutVolumesBeside(const ZipArchive &archive, uint32_t firstBase, uint64_t firstCapacity,
                                  uint32_t volumeSize) {
    checkArchiveWritable(archive);
    if (firstCapacity < 4) throw BuildError("--volumes SIZE leaves no room behind the stub in the program file");
    VolumesBeside set;
    set.first.put(kSplitMarker, 4);
    struct Place {
        uint32_t disk;
        uint64_t offset;
    };
    std::vector<Place> locals;
    size_t n = 0;
    // The program file takes whole entries only, so that its piece ends
    // between records and a signature can follow it.
    for (; n < archive.entries.size(); n++) {
        const ZipEntry &e = archive.entries[n];
        Bytes head = localHeaderRecord(e), descriptor = descriptorRecord(e);
        if (set.first.size() + head.size() + e.compressedSize + descriptor.size() > firstCapacity) break;
        locals.push_back({0, firstBase + set.first.size()});
        set.first.put(head);
        set.first.putEntryData(e, 0, e.compressedSize);
        set.first.put(descriptor);
    }
    Pieces stream;
    auto where = [&](uint64_t at) { return Place{(uint32_t)(1 + at / volumeSize), at % volumeSize}; };
    for (; n < archive.entries.size(); n++) {
        const ZipEntry &e = archive.entries[n];
        locals.push_back(where(stream.size()));
        stream.put(localHeaderRecord(e));
        stream.putEntryData(e, 0, e.compressedSize);
        stream.put(descriptorRecord(e));
    }

    uint64_t directoryStart = stream.size();
    std::vector<Bytes> headers;
    for (size_t i = 0; i < archive.entries.size(); i++)
        headers.push_back(centralHeaderRecord(archive.entries[i], locals[i].disk, locals[i].offset));
    auto endFor = [&](uint64_t directoryBytes, uint64_t &recordsAt) {
        EndRecordFields end;
        recordsAt = directoryStart + directoryBytes;
        Place last = where(recordsAt);
        end.thisDisk = last.disk;
        end.directoryDisk = where(directoryStart).disk;
        end.directoryOffset = where(directoryStart).offset;
        end.entryCount = archive.entries.size();
        end.directorySize = directoryBytes;
        uint64_t at = directoryStart;
        for (const Bytes &header : headers) {
            if (where(at).disk == last.disk) end.entriesOnThisDisk++;
            at += header.size();
        }
        return endRecords(end, archive.comment, last.offset);
    };
    uint64_t directoryBytes = 0, recordsAt;
    for (const Bytes &header : headers) directoryBytes += header.size();
    Bytes records = endFor(directoryBytes, recordsAt);
    if (records.size() + 4 > volumeSize) throw BuildError("--volumes SIZE is too small for the end records");
    uint64_t left = volumeSize - recordsAt % volumeSize;
    if (records.size() > left) {
        // The records would straddle two volumes: the last directory entry
        // grows by a padding field that moves them to the next one.
        if (headers.empty()) throw BuildError("--volumes SIZE: the end records of an empty archive would straddle two volumes");
        uint64_t padding = std::max<uint64_t>(left, 4);
        Bytes &last = headers.back();
        size_t extraLengthAt = 30, nameLength = get16(last, 28), extraLength = get16(last, 30);
        if (extraLength + padding > 0xFFFF) throw BuildError("internal error: no room to move the end records");
        Bytes field;
        put16(field, kPaddingTag);
        put16(field, (uint16_t)(padding - 4));
        field.resize((size_t)padding, 0);
        last.insert(last.begin() + 46 + nameLength + extraLength, field.begin(), field.end());
        set16(last, extraLengthAt, (uint16_t)(extraLength + padding));
        directoryBytes += padding;
        records = endFor(directoryBytes, recordsAt);
    }
    for (const Bytes &header : headers) stream.put(header);
    stream.put(records);
    set.endRecordOffset = (uint32_t)((stream.size() - 22 - archive.comment.size()) % volumeSize);

    uint64_t parts = (stream.size() + volumeSize - 1) / volumeSize;
    if (parts == 0) parts = 1;
    if (parts + 1 > 0xFFFF) throw BuildError("--volumes SIZE is too small: the set would need more than 65,535 files");
    for (uint64_t k = 0; k < parts; k++)
        set.volumes.push_back(
            slicePieces(stream, k * volumeSize, std::min<uint64_t>(volumeSize, stream.size() - k * volumeSize)));
    return set;
}

std::string buildVolumesBeside(const Options &o, const ZipArchive &archive, uint32_t room) {
    std::string folder, name, base;
    splitOutputPath(o.output, folder, name, base, "--volumes");
    Image image = startImage(o);
    uint32_t alignment = image.layout.fileAlignment;
    uint32_t stubFileSize = alignUp(image.archiveOffset, alignment);
    uint64_t programLimit = std::min<uint64_t>(o.volumeSize, kProgramFileLimit);
    uint64_t reserved = (uint64_t)image.archiveOffset + alignment + (room ? room + 8 : 0);
    if (programLimit < reserved + 4)
        throw BuildError("--volumes " + std::to_string(o.volumeSize) + " is too small: NAME.exe must hold the stub with its texts (" +
                         std::to_string(stubFileSize) + " bytes)" + (room ? " and the signature's room" : ""));
    VolumesBeside set = layOutVolumesBeside(archive, image.archiveOffset, programLimit - reserved, o.volumeSize);
    image.tail = std::move(set.first);
    uint32_t length = (uint32_t)(image.file.size() + image.tail.size());
    // The piece ends between records: zeros behind it are stepped over.
    if (length < stubFileSize) image.tail.putZeros(stubFileSize - length);
    uint32_t rawSize = ((uint32_t)(image.file.size() + image.tail.size()) - image.payloadStart) / alignment * alignment;
    size_t parts = set.volumes.size() + 1;
    uint32_t config = image.layout.configOffset;
    set16(image.file, config + CONFIG_VOLUME_COUNT, (uint16_t)parts);
    set32(image.file, config + CONFIG_VOLUME_SIZE, o.volumeSize);
    // The stub reads the directory from the last volume first, and holds
    // every record of the set to it.
    finishImage(image, o, rawSize, set.endRecordOffset, optionsFor(o, archive) | SFXOPT_VOLUMES_BESIDE,
                totalUncompressedSize(archive));
    writeImage(o.output, image);
    for (size_t k = 2; k <= parts; k++)
        writePiecesAtomically(folder + "/" + volumeFileName(base, k, parts), Bytes(), set.volumes[k - 2]);
    // Volumes left over from an earlier, longer set would make a mixed one.
    for (size_t k = std::max<size_t>(parts, 2); k < 100000; k++) {
        std::string stale = folder + "/" + volumeFileName(base, k, 0);
        if (!pathExists(stale)) break;
        removeFile(stale);
    }
    return o.output;
}
