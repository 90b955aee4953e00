// The configuration record the builder patches into the finished file, and
// its option bits.
#pragma once
#include <stdint.h>

#define SFXOPT_OVERWRITE 0x2u
#define SFXOPT_CAPTION 0x10u
#define SFXOPT_PASSWORD 0x100u
#define SFXOPT_AUTO 0x200u
#define SFXOPT_CRC_SKIP_HEADERS 0x800u
#define SFXOPT_SPANNED 0x1000u
#define SFXOPT_VOLUME_EXE 0x8000u
#define SFXOPT_TITLE_CAPTION 0x40000u
#define SFXOPT_START_ASK 0x80000u
#define SFXOPT_START_OKCANCEL 0x100000u
// The whole-image CRC leaves out what a code signature changes: the PE
// checksum and the certificate-table directory entry. Files from builders
// that predate it leave the bit clear and keep their old rule.
#define SFXOPT_CRC_SIGNABLE 0x200000u
// The archive goes on in volume files beside the program: NAME.z02, NAME.z03,
// ... and, last, NAME.zip, as a split archive numbers its parts (the program
// itself is part 1, and its piece ends between records). volumeCount says how
// many files the set has in all; every volume between the program and the
// last holds exactly volumeSize bytes, and the last at most that.
#define SFXOPT_VOLUMES_BESIDE 0x400000u

// Installer mode lives in bytes of the record that stubs before 1.2 never
// read, with a format number of its own, so that no older stub can take the
// settings for something else. runFormat 0 (what every earlier builder left
// there) means no program to run; the program and its arguments are the
// reserved string of PayloadText, which older stubs skip.
#define SFX_RUN_FORMAT 1
#define SFXRUN_TEMP 0x1u      // unzip into a fresh folder under TEMP, deleted afterwards
#define SFXRUN_NO_WAIT 0x2u   // start the program and end at once with 0

// 60 bytes, packed on 2-byte boundaries so that entryPoint lands at 54: the
// builder finds the record by its signature and writes the fields at these
// offsets, so the layout is a file format, not a compiler choice.
#pragma pack(push, 2)
struct SfxConfig {
    char signature[8];          // "QOR" 01 "sfx" 02; how the builder and the CRC check find the record
    uint32_t imageCrc;          // CRC-32 of the image region with these 4 bytes as zero; 0 = no check
    uint32_t archiveOffset;     // first byte of the ZIP archive = end of the CRC region and of PayloadText
    uint32_t textBlockOffset;   // PayloadText; 0 = none
    uint32_t endRecordOffset;   // end-of-central-directory signature; 0 = no check
    uint32_t totalSize;         // sum of the entries' uncompressed sizes (meter)
    uint32_t options;           // SFXOPT_* bits
    uint8_t reserved1[6];       // the builder's balance bytes for older stubs' full CRC
    uint8_t runFormat;          // SFX_RUN_FORMAT when a program is to run after the unzip, else 0
    uint8_t runFlags;           // SFXRUN_*
    uint16_t languageBlockLength;   // bytes of translations right in front of PayloadText; 0 = none
    uint16_t completeMarker;    // 0 until the builder has finished the file
    uint32_t totalSizeHigh;     // high half of totalSize; builders before large payloads left 0
    uint16_t volumeCount;       // with SFXOPT_VOLUMES_BESIDE: files in the set, the program among them
    uint32_t volumeSize;
    uint32_t entryPoint;        // expected AddressOfEntryPoint of our own header
    uint16_t stubVersion;       // major << 8 | minor, compiled in; for the builder, never read here
};
#pragma pack(pop)
static_assert(sizeof(SfxConfig) == 60, "SfxConfig is a 60-byte file record");
static_assert(__builtin_offsetof(SfxConfig, completeMarker) == 42, "marker offset is fixed");
static_assert(__builtin_offsetof(SfxConfig, entryPoint) == 54, "entry point offset is fixed");
static_assert(__builtin_offsetof(SfxConfig, stubVersion) == 58, "version offset is fixed");
static_assert(__builtin_offsetof(SfxConfig, runFormat) == 38, "run settings lie behind the balance bytes");
static_assert(__builtin_offsetof(SfxConfig, languageBlockLength) == 40, "translations follow the run settings");
static_assert(__builtin_offsetof(SfxConfig, totalSizeHigh) == 44, "large-payload fields follow the marker");
static_assert(__builtin_offsetof(SfxConfig, volumeCount) == 48, "large-payload fields follow the marker");
static_assert(__builtin_offsetof(SfxConfig, volumeSize) == 50, "large-payload fields follow the marker");

#define SFX_CONFIG_SIGNATURE_SIZE 8

// Read through volatile: the values in the file are written after linking, so
// the optimiser must never fold the initialisers into the code. The stub never
// writes it; the native harness loads it from a finished file.
extern volatile SfxConfig sfxConfig;

// The config is read field by field through these so every read is a real load.
static inline uint32_t configOptions() { return sfxConfig.options; }
static inline bool configHas(uint32_t bit) { return (sfxConfig.options & bit) != 0; }
