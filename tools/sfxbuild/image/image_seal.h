// The last step of a build: the image CRC the stub checks at start-up and the
// PE checksum of the whole file, which must both hold at once. Nothing may
// change the sealed bytes afterwards but a code signature.
#pragma once
#include <stdint.h>

#include "tools/sfxbuild/common/bytes.h"
#include "tools/sfxbuild/image/pe_image.h"

enum class CrcMode { Full, Headers, None };

// Offsets inside SfxConfig that the builder writes.
#define CONFIG_IMAGE_CRC 8
#define CONFIG_ARCHIVE_OFFSET 12
#define CONFIG_TEXT_BLOCK_OFFSET 16
#define CONFIG_END_RECORD_OFFSET 20
#define CONFIG_TOTAL_SIZE 24
#define CONFIG_OPTIONS 28
#define CONFIG_BALANCE 32          // 4 reserved bytes the stub never reads
#define CONFIG_BALANCE_SEED 36     // 1 more reserved byte, varied when needed
#define CONFIG_RUN_FORMAT 38
#define CONFIG_RUN_FLAGS 39
#define CONFIG_LANGUAGE_BLOCK_LENGTH 40
#define CONFIG_COMPLETE_MARKER 42
#define CONFIG_TOTAL_SIZE_HIGH 44
#define CONFIG_VOLUME_COUNT 48
#define CONFIG_VOLUME_SIZE 50
#define CONFIG_ENTRY_POINT 54
#define CONFIG_STUB_VERSION 58

// The first stub version whose whole-image CRC leaves out what signing changes.
#define STUB_VERSION_SIGNABLE 0x0101
// The first stub version that runs a program after the unzip.
#define STUB_VERSION_INSTALLER 0x0102
// The first stub version that reads translations in front of PayloadText.
#define STUB_VERSION_LANGUAGES 0x0103

// The standard CRC-32 of file[start, end) with the 4 bytes behind the first
// configuration signature in [0, end) taken as zero: what the stub computes.
// signable: the PE checksum and the certificate-table entry count as zero too.
// Returns false when the region holds no signature.
bool imageRegionCrc(const Bytes &file, uint32_t start, uint32_t end, uint32_t *crc, bool signable = false);

// Writes SfxConfig.imageCrc (0 for None) and the PE checksum, by the rule the
// options already written into SfxConfig announce. With Full and
// SFXOPT_CRC_SIGNABLE the CRC leaves the checksum out and is simply computed
// first. With Full for an older stub the CRC region holds the checksum field
// and the checksum covers the CRC field; the balance bytes are chosen so that
// the CRC is the same whatever checksum is written, and the checksum is then
// a fixed point of that choice.
// The file may go on behind file with tailLength more bytes (the archive,
// streamed from where its data lies) whose plain word sum, as they lie in
// the file, is tailSum.
void sealImage(Bytes &file, const StubLayout &layout, uint32_t archiveOffset, CrcMode mode, uint64_t tailSum = 0,
               uint32_t tailLength = 0);

