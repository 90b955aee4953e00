// Reading the stub's PE headers and adding the payload section's header in
// the room the stub leaves for it; a stub without that room is refused.
//
// PE/COFF facts used: e_lfanew at offset 60; "PE\0\0"; the file header (machine
// at +4, NumberOfSections at +6, SizeOfOptionalHeader at +20); the optional
// header at +24 (magic 0x10B, AddressOfEntryPoint +16, SectionAlignment +32,
// FileAlignment +36, SizeOfImage +56, SizeOfHeaders +60, CheckSum +64); 40-byte
// section headers behind it.
#include "tools/sfxbuild/image/pe_image.h"

#include <string.h>

#include <algorithm>

#include "image/sfx_config.h"
#include "tools/sfxbuild/common/build_error.h"

namespace {

const size_t kSectionHeaderSize = 40;
const uint32_t kPayloadCharacteristics = 0xE2000040;   // initialised data; discardable, executable, readable, writable
const char kPayloadName[8] = {'_', 'p', 'a', 'l', 'v', 'i', 'x', '_'};

const char kConfigSignature[SFX_CONFIG_SIGNATURE_SIZE] = {'Q', 'O', 'R', 1, 's', 'f', 'x', 2};

}  // namespace

StubLayout readStubLayout(const Bytes &stub) {
    const std::string notExe = "the stub is not a 32-bit Windows executable";
    if (stub.size() < 64 || stub[0] != 'M' || stub[1] != 'Z') throw BuildError(notExe);
    StubLayout l = {};
    l.peOffset = get32(stub, 60);
    if (l.peOffset % 4) throw BuildError(notExe);
    if ((uint64_t)l.peOffset + PE_HEADER_SIZE > stub.size() || memcmp(&stub[l.peOffset], "PE\0\0", 4) != 0)
        throw BuildError(notExe);
    uint32_t optional = l.peOffset + 24;
    if (get16(stub, l.peOffset + 4) != 0x14C || get16(stub, optional) != 0x10B) throw BuildError(notExe);
    if (get16(stub, l.peOffset + 20) != PE_HEADER_SIZE - 24)
        throw BuildError("the stub's optional header is not the standard 224 bytes");
    l.sectionCount = get16(stub, l.peOffset + 6);
    l.sectionTable = l.peOffset + PE_HEADER_SIZE;
    l.entryPoint = get32(stub, optional + 16);
    l.sectionAlignment = get32(stub, optional + 32);
    l.fileAlignment = get32(stub, optional + 36);
    uint32_t headersSize = get32(stub, optional + 60);
    if (l.sectionCount == 0 || l.fileAlignment == 0 || l.sectionAlignment == 0) throw BuildError(notExe);

    uint64_t tableEnd = (uint64_t)l.sectionTable + (uint64_t)l.sectionCount * kSectionHeaderSize;
    if (tableEnd > stub.size()) throw BuildError(notExe);
    uint64_t firstRaw = headersSize;
    uint64_t nextAddress = 0;
    for (uint16_t i = 0; i < l.sectionCount; i++) {
        size_t s = l.sectionTable + i * kSectionHeaderSize;
        uint32_t virtualSize = get32(stub, s + 8), address = get32(stub, s + 12);
        uint32_t rawSize = get32(stub, s + 16), rawOffset = get32(stub, s + 20);
        if (rawSize && rawOffset < firstRaw) firstRaw = rawOffset;
        nextAddress = std::max<uint64_t>(nextAddress, (uint64_t)address + std::max(virtualSize, rawSize));
    }
    // The new header must fit in the header area, in front of every section's
    // data, over bytes nothing uses.
    bool room = tableEnd + kSectionHeaderSize <= firstRaw && tableEnd + kSectionHeaderSize <= stub.size();
    for (size_t i = 0; room && i < kSectionHeaderSize; i++)
        if (stub[tableEnd + i] != 0) room = false;
    if (!room) throw BuildError("the stub has no room for one more section header");
    l.nextVirtualAddress = alignUp((uint32_t)nextAddress, l.sectionAlignment);

    const char *signature = kConfigSignature;
    size_t found = SIZE_MAX, count = 0;
    for (size_t p = 0; p + SFX_CONFIG_SIGNATURE_SIZE <= stub.size(); p++)
        if (memcmp(&stub[p], signature, SFX_CONFIG_SIGNATURE_SIZE) == 0) {
            if (count++ == 0) found = p;
        }
    if (count == 0) throw BuildError("the stub holds no configuration record (signature not found)");
    if (count > 1) throw BuildError("the stub holds the configuration signature more than once");
    bool inSection = false;
    for (uint16_t i = 0; i < l.sectionCount; i++) {
        size_t s = l.sectionTable + i * kSectionHeaderSize;
        uint64_t rawSize = get32(stub, s + 16), rawOffset = get32(stub, s + 20);
        if (found >= rawOffset && found + sizeof(SfxConfig) <= rawOffset + rawSize) inSection = true;
    }
    if (!inSection || found + sizeof(SfxConfig) > stub.size())
        throw BuildError("the stub's configuration record lies outside its sections");
    l.configOffset = (uint32_t)found;
    l.stubVersion = get16(stub, found + 58);
    return l;
}

void addPayloadSection(Bytes &file, const StubLayout &l, uint32_t rawOffset, uint32_t rawSize) {
    size_t header = l.sectionTable + l.sectionCount * kSectionHeaderSize;
    memcpy(&file[header], kPayloadName, 8);
    set32(file, header + 8, rawSize);                  // VirtualSize
    set32(file, header + 12, l.nextVirtualAddress);    // VirtualAddress
    set32(file, header + 16, rawSize);                 // SizeOfRawData
    set32(file, header + 20, rawOffset);               // PointerToRawData
    memset(&file[header + 24], 0, 12);                 // no relocations or line numbers
    set32(file, header + 36, kPayloadCharacteristics);
    set16(file, l.peOffset + 6, (uint16_t)(l.sectionCount + 1));
    uint64_t imageEnd = (uint64_t)l.nextVirtualAddress + alignUp(rawSize, l.sectionAlignment);
    if (imageEnd > 0x7FFFFFFF) throw BuildError("the payload is too large for a 32-bit image");
    set32(file, l.peOffset + 24 + 56, (uint32_t)imageEnd);   // SizeOfImage
}

uint32_t peChecksumOffset(const StubLayout &layout) { return layout.peOffset + PE_OPTIONAL_CHECKSUM; }

// Adding 16-bit words with end-around carry gives the plain sum modulo 0xFFFF,
// represented in 1..0xFFFF once anything non-zero was added.
uint32_t peChecksumFromSum(uint64_t wordSum, uint32_t length) {
    uint32_t folded = wordSum == 0 ? 0 : (uint32_t)((wordSum - 1) % 0xFFFF + 1);
    return folded + length;
}

uint32_t peChecksum(const Bytes &file, uint32_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2) continue;
        sum += i + 1 < file.size() ? get16(file, i) : file[i];
    }
    return peChecksumFromSum(sum, (uint32_t)file.size());
}
