// The checks the stub runs on its own file before it shows anything: the image
// CRC, the end record, the entry point and the builder's completion marker.
//
// PE/COFF facts used: the DOS header's 32-bit field at offset 60 is the file
// offset of the executable header; that header (signature, file header and the
// optional header of a 32-bit image) is 248 bytes, followed by the section
// table; AddressOfEntryPoint is its 32-bit field at offset 40. No signature or
// magic number is looked at: the checks compare against what the builder saw.
#include "image/integrity.h"

#include "engine/crc32.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"

#define DOS_HEADER_SIZE 64
#define DOS_NEW_HEADER_FIELD 60
#define PE_HEADER_SIZE 248
#define PE_ENTRY_POINT_FIELD 40
// What a code signature rewrites inside the headers: the optional header's
// CheckSum and the certificate-table entry (number 4) of its data directory.
#define PE_CHECKSUM_FIELD 88
#define PE_CERTIFICATE_ENTRY 152
#define PE_CERTIFICATE_ENTRY_SIZE 8

static uint32_t readLittle32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Any position up to 4 GiB - 1: an end record of a large payload lies past
// 2 GiB. A failed seek answers -1, which only the last byte of such a file
// could match, and nothing can be read there.
static bool seekTo(FileHandle file, uint32_t offset) {
    return (uint32_t)platformSeek(file, (int32_t)offset, SFX_SEEK_SET) == offset;
}

uint32_t crcRegionStart(const uint8_t *fileStart) {
    return readLittle32(fileStart + DOS_NEW_HEADER_FIELD) + PE_HEADER_SIZE;
}

// Only bytes inside the buffer are touched: the header offset comes from the
// file and may point anywhere.
static void zeroInside(uint8_t *buffer, uint32_t length, uint64_t at, uint32_t count) {
    for (uint64_t i = at; i < at + count && i < length; i++) buffer[i] = 0;
}

[[noreturn]] static void imageCheckFailed(uint8_t *buffer) {
    platformFree(buffer);
    reportHeaderCorrupt();
}

void checkImageCrc(uint32_t length, uint32_t expected, const char *signature) {
    uint8_t *buffer = (uint8_t *)platformAlloc(length);
    if (!buffer) reportHeaderCorrupt();
    if (length == 0 || !seekTo(session.archiveFile, 0)) imageCheckFailed(buffer);
    int32_t got = platformRead(session.archiveFile, buffer, length);
    if (got < 0 || (uint32_t)got != length) imageCheckFailed(buffer);

    // The first occurrence counts, wherever the running stub's own record is:
    // the builder patched the first one it found in the same way.
    uint32_t found = 0;
    bool matched = false;
    for (uint32_t p = 0; length >= SFX_CONFIG_SIGNATURE_SIZE && p <= length - SFX_CONFIG_SIGNATURE_SIZE; p++) {
        if (buffer[p] != (uint8_t)signature[0]) continue;
        uint32_t k = 1;
        while (k < SFX_CONFIG_SIGNATURE_SIZE && buffer[p + k] == (uint8_t)signature[k]) k++;
        if (k == SFX_CONFIG_SIGNATURE_SIZE) {
            found = p;
            matched = true;
            break;
        }
    }
    if (!matched) imageCheckFailed(buffer);
    // The CRC field itself counts as zero. A signature at the very end of the
    // region has its CRC field outside it; only bytes inside are touched.
    for (uint32_t i = found + 8; i < found + 12 && i < length; i++) buffer[i] = 0;

    // A signature appends its certificate table behind the archive, outside
    // the region, and rewrites two header fields, which then count as zero,
    // as the signature's own hash leaves them out.
    if (configHas(SFXOPT_CRC_SIGNABLE) && length >= DOS_HEADER_SIZE) {
        uint64_t pe = readLittle32(buffer + DOS_NEW_HEADER_FIELD);
        zeroInside(buffer, length, pe + PE_CHECKSUM_FIELD, 4);
        zeroInside(buffer, length, pe + PE_CERTIFICATE_ENTRY, PE_CERTIFICATE_ENTRY_SIZE);
    }

    uint32_t start = 0;
    if (configHas(SFXOPT_CRC_SKIP_HEADERS)) {
        // Too short to hold the offset field means there is no header to skip;
        // the sum is widened so that a huge offset cannot wrap below length.
        if (length < DOS_HEADER_SIZE) imageCheckFailed(buffer);
        uint64_t skipTo = (uint64_t)readLittle32(buffer + DOS_NEW_HEADER_FIELD) + PE_HEADER_SIZE;
        if (skipTo >= length) imageCheckFailed(buffer);
        start = (uint32_t)skipTo;
    }
    session.crc = 0xFFFFFFFFu;
    crc32Update(buffer + start, length - start);
    session.crc ^= 0xFFFFFFFFu;
    if (session.crc != expected) imageCheckFailed(buffer);
    platformFree(buffer);
}

// The stub holds no complete ZIP signature (tools that scan the finished file
// must find only the archive's records): the "P" and the rest are compared
// apart, and the rest is read through volatile so that the compiler cannot
// fuse the four bytes into one constant.
#ifdef _WIN32
__attribute__((section(".rdata")))   // as the configuration record: no data section
#endif
static const volatile uint8_t endRecordTail[3] = {'K', 5, 6};

// What follows the end record's signature, up to the end of the file: the
// body, the comment, and behind a comment that does not reach over it a
// code signature's padding and certificate table of up to 64 KiB.
#define END_BODY_SIZE 18
#define END_TAIL_CAPACITY (END_BODY_SIZE + 0xFFFF + 7 + 0x10000)
static uint8_t endTail[END_TAIL_CAPACITY];   // zero-filled data: costs the file nothing

// A signature appended by a signer that knew nothing of the archive: behind
// the comment at most the 7 zero bytes that align its certificate table, and
// the table up to the file's end.
uint32_t certificateTable(FileHandle file, uint32_t *size) {
    uint8_t field[8];
    if (!seekTo(file, DOS_NEW_HEADER_FIELD) || platformRead(file, field, 4) != 4 ||
        !seekTo(file, readLittle32(field) + PE_CERTIFICATE_ENTRY) || platformRead(file, field, 8) != 8)
        return 0;
    *size = readLittle32(field + 4);
    return readLittle32(field);
}

static bool signedBehind(FileHandle file, uint32_t tailAt, uint32_t commentEnd, uint32_t size) {
    uint32_t tableSize, table = certificateTable(file, &tableSize);
    if (table < commentEnd || table - commentEnd > 7 || (uint64_t)table + tableSize != size) return false;
    for (uint32_t at = commentEnd; at < table; ++at)
        if (endTail[at - tailAt]) return false;
    return true;
}

// Every lister takes the last end record of a file, searching back from its
// end: so the one recorded here must be the last, or the program would unzip
// another archive than the one a scanner or a reviewer was shown. Its comment
// reaches the end of the file (the builder makes it cover the padding and a
// signature's room), or a signature stands right behind it; and no bytes
// behind its signature, certificate table included, look like another one.
const uint8_t *checkEndRecord(FileHandle file, uint32_t offset, bool program) {
    uint8_t bytes[4];
    uint32_t size = (uint32_t)platformSeek(file, 0, SFX_SEEK_END), tailAt = offset + 4;
    uint32_t tail = size - tailAt;
    bool found = offset < size && size - offset >= 4 + END_BODY_SIZE && tail <= END_TAIL_CAPACITY &&
                 seekTo(file, offset) && platformRead(file, bytes, 4) == 4 && bytes[0] == 'P' &&
                 bytes[1] == endRecordTail[0] && bytes[2] == endRecordTail[1] && bytes[3] == endRecordTail[2] &&
                 platformRead(file, endTail, tail) == (int32_t)tail;
    if (found) {
        uint32_t commentEnd = tailAt + END_BODY_SIZE + (uint32_t)(endTail[16] | endTail[17] << 8);
        found = commentEnd == size || (program && signedBehind(file, tailAt, commentEnd, size));
        for (uint32_t i = 0; found && i + 4 <= tail; ++i)
            found = endTail[i] != 'P' || endTail[i + 1] != bytes[1] || endTail[i + 2] != bytes[2] ||
                    endTail[i + 3] != bytes[3];
    }
    if (!found) reportFatal(messageText(MSG_DAMAGED));
    return endTail;
}

// A second handle on our own file, beside archiveFile, so that the check needs
// nothing from the archive's read position.
bool checkEntryPoint() {
    uint8_t *header = (uint8_t *)platformAlloc(PE_HEADER_SIZE);
    if (!header) return false;
    bool matches = false;
    FileHandle file = platformOpenRead(session.selfPath, SFX_SHARE_DENY_NONE);
    if (file) {
        matches = platformRead(file, header, DOS_HEADER_SIZE) == DOS_HEADER_SIZE &&
                  seekTo(file, readLittle32(header + DOS_NEW_HEADER_FIELD)) &&
                  platformRead(file, header, PE_HEADER_SIZE) == PE_HEADER_SIZE &&
                  readLittle32(header + PE_ENTRY_POINT_FIELD) == sfxConfig.entryPoint;
        platformClose(file);
    }
    platformFree(header);
    return matches;
}

bool checkComplete() { return sfxConfig.completeMarker != 0; }
