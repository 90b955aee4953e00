// Reserving the room for a code signature and filling it after signing. The
// signature's own bytes are never changed: only lengths, zero padding and the
// checksum around them.
//
// Authenticode's hash leaves out three things: the PE checksum, the
// certificate-table entry of the data directory, and the certificate table
// itself, which must be the file's last bytes. The table is a run of
// WIN_CERTIFICATE records (dwLength, wRevision, wCertificateType, the
// signature), each padded to 8 bytes; growing the last one's dwLength with
// zero bytes keeps its signature readable, since the signature is DER and
// carries its own length.
#include "tools/sfxbuild/image/signature_room.h"

#include <string.h>

#include <string>

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/image/pe_image.h"

namespace {

const uint32_t kEndRecordSize = 22;
const uint8_t kEndSignature[4] = {'P', 'K', 5, 6};

// The last end record in front of limit whose comment reaches limit or
// beyond: the archive's own, not a stray signature inside entry data.
// UINT32_MAX when there is none.
uint32_t findEndRecord(const Bytes &file, uint32_t limit) {
    uint32_t lowest = limit > 0xFFFF + kEndRecordSize ? limit - (0xFFFF + kEndRecordSize) : 0;
    for (uint32_t p = limit >= kEndRecordSize ? limit - kEndRecordSize + 1 : 0; p-- > lowest;) {
        if (memcmp(&file[p], kEndSignature, 4) != 0) continue;
        if ((uint64_t)p + kEndRecordSize + get16(file, p + 20) >= limit) return p;
    }
    return UINT32_MAX;
}

uint32_t tableStart(const Bytes &file) {
    CertificateTable table = certificateTable(file);
    return table.offset ? table.offset : (uint32_t)file.size();
}

}  // namespace

void coverTail(Bytes &file, uint32_t endRecordOffset, uint32_t room) {
    uint64_t comment = (uint64_t)file.size() + room - (endRecordOffset + kEndRecordSize);
    if (comment > 0xFFFF)
        throw BuildError("the archive comment with the padding and the signature room takes " +
                         std::to_string(comment) + " bytes; a ZIP comment holds at most 65535");
    set16(file, endRecordOffset + 20, (uint16_t)comment);
}

CertificateTable certificateTable(const Bytes &file) {
    CertificateTable table;
    if (file.size() < 64) return table;
    uint64_t entry = (uint64_t)get32(file, 60) + PE_CERTIFICATE_ENTRY;
    if (entry + 8 > file.size()) return table;
    table.offset = get32(file, entry);
    table.size = get32(file, entry + 4);
    return table;
}

uint32_t reservedRoom(const Bytes &file) {
    uint32_t limit = tableStart(file);
    uint32_t end = findEndRecord(file, limit);
    if (end == UINT32_MAX) throw BuildError("the file holds no ZIP end record in front of its certificate table");
    return (uint32_t)(end + kEndRecordSize + get16(file, end + 20) - limit);
}

bool fitSignature(Bytes &file) {
    CertificateTable table = certificateTable(file);
    if (!table.offset || !table.size) throw BuildError("the file is not signed: it has no certificate table");
    if ((uint64_t)table.offset + table.size != file.size())
        throw BuildError("the certificate table is not at the end of the file");
    if (findEndRecord(file, table.offset) == UINT32_MAX) return false;
    uint32_t room = reservedRoom(file);
    if (table.size > room)
        throw BuildError("the signature takes " + std::to_string(table.size) + " bytes, more than the " +
                         std::to_string(room) + " reserved; build again with --sign-room " +
                         std::to_string(table.size) + " or more, then sign");
    uint32_t extra = room - table.size;
    if (extra % 8) throw BuildError("the reserved room does not end on an 8-byte boundary of the certificate table");
    if (extra == 0) return true;
    // The last record: walk the records from the first. Every step is held
    // to the table: a record's length (8-byte header included) must fit what
    // is left of it, so the walk always moves on and never leaves the table.
    uint64_t last = table.offset, at = table.offset, end = (uint64_t)table.offset + table.size;
    while (at < end) {
        if (end - at < 8) throw BuildError("the certificate table is damaged: a record header is cut short");
        uint64_t length = get32(file, at);
        if (length < 8 || length > end - at)
            throw BuildError("the certificate table is damaged: a record claims " + std::to_string(length) +
                             " bytes where " + std::to_string(end - at) + " are left");
        last = at;
        at += (length + 7) & ~(uint64_t)7;
    }
    if (at != end) throw BuildError("the certificate table is damaged: its last record is not padded to 8 bytes");
    file.resize(file.size() + extra, 0);
    set32(file, (size_t)last, (uint32_t)(file.size() - last));
    set32(file, get32(file, 60) + PE_CERTIFICATE_ENTRY + 4, table.size + extra);
    uint32_t checksumField = get32(file, 60) + PE_OPTIONAL_CHECKSUM;
    set32(file, checksumField, peChecksum(file, checksumField));
    return true;
}
