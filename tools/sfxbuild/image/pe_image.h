// The stub as a PE32 file: what the builder reads from its headers, the
// payload section it appends, and the header checksum. It never touches the
// stub's own sections.
#pragma once
#include <stdint.h>

#include "tools/sfxbuild/common/bytes.h"

#define PE_HEADER_SIZE 248   // signature, file header, the 224-byte optional header
// Offsets from the PE signature of what a code signature rewrites: the
// optional header's CheckSum and data-directory entry 4, the certificate
// table (file offset and size).
#define PE_OPTIONAL_CHECKSUM 88
#define PE_CERTIFICATE_ENTRY 152

struct StubLayout {
    uint32_t peOffset;           // e_lfanew
    uint16_t sectionCount;
    uint32_t sectionTable;       // file offset of the first section header
    uint32_t fileAlignment;
    uint32_t sectionAlignment;
    uint32_t entryPoint;         // AddressOfEntryPoint
    uint32_t nextVirtualAddress; // first free section-aligned address behind the last section
    uint32_t configOffset;       // the SfxConfig record in the file
    uint16_t stubVersion;        // SfxConfig.stubVersion as compiled; 0 before 1.1
};

// Checks that the stub is a 32-bit Windows executable with room for one more
// section header and exactly one configuration record inside its sections.
StubLayout readStubLayout(const Bytes &stub);

// Appends the header of the payload section "_palvix_", whose raw data runs
// from rawOffset to the end of the file (rawSize bytes), and updates
// NumberOfSections and SizeOfImage.
void addPayloadSection(Bytes &file, const StubLayout &layout, uint32_t rawOffset, uint32_t rawSize);

uint32_t peChecksumOffset(const StubLayout &layout);
// The checksum of the whole file as the loader computes it: 16-bit words
// added with end-around carry, the checksum field itself left out, plus the
// file length.
uint32_t peChecksum(const Bytes &file, uint32_t checksumOffset);
// The same from a plain sum of the words (field left out) and the length.
uint32_t peChecksumFromSum(uint64_t wordSum, uint32_t length);
