// The room a code signature takes behind the archive, kept inside the end
// record's comment so that a signed file stays a clean ZIP archive.
//
// A code signature appends a certificate table behind the archive. Strict ZIP
// readers want nothing behind the end record's comment, so the comment is
// made to reach the end of the file: over the padding of an unsigned file,
// and over room reserved for the certificate table of a signed one. The
// comment length lies inside the range a signature hashes, so the room is
// fixed before signing; afterwards the table is padded to fill it exactly,
// which changes only what the signature leaves out of its hash.
#pragma once
#include <stdint.h>

#include "tools/sfxbuild/common/bytes.h"

// The end record's comment may be 65535 bytes; the padding takes at most
// 511 of them and the original comment its own.
#define SIGN_ROOM_LIMIT 60000

// Sets the comment length of the end record at endRecordOffset so that the
// comment runs room bytes past the end of file.
void coverTail(Bytes &file, uint32_t endRecordOffset, uint32_t room);

struct CertificateTable {
    uint32_t offset = 0;   // 0: not signed
    uint32_t size = 0;
};
CertificateTable certificateTable(const Bytes &file);

// How many bytes the end record's comment claims behind the start of the
// certificate table (or behind the end of an unsigned file); the file is
// clean when this is exactly the table's size.
uint32_t reservedRoom(const Bytes &file);

// Pads a signed file's certificate table up to the reserved room and fixes
// the PE checksum. Refuses a table larger than the room, naming the room
// that would take it. A file without an end record in front of the table
// (disk 1 of a set whose archive goes on) has no room to fill: false.
bool fitSignature(Bytes &file);
