// What the archive lists is what the walk may extract: the central directory
// is read beside the walk, one header for each local record, and every local
// record must repeat its header's bytes.
#pragma once
#include <stdint.h>

#include "engine/session.h"

// Start-up: finds the end record (of the program's own file, or of the last
// volume beside it), holds it to being the file's last record, and reads the
// whole directory once: every header whole, its offsets rising, the count and
// size as the end record gives them. Anything else is refused before the
// dialog shows. Without an end-record offset, or for a disk set, nothing is
// read and nothing is checked.
void readDirectory();
// Closes the directory's reader; closeSession.
void closeDirectory();
// Each run starts again at the directory's first header.
void rewindDirectory();
// The walk is about to read the local record whose signature starts at
// position (of the current volume): the directory's next
// header is read, and the record is refused unless that header lists it there.
void checkListed(uint32_t position);
// The local record's name, just read (nameLength bytes in session.entryPath):
// refused unless it is the listed name to the byte, with no NUL in it.
void checkListedName(uint32_t nameLength);
// A Unicode Path field of the local record (tag and length in head, then size
// bytes): refused unless the listed header carries the same field, whole, as
// its next one, and its name holds no NUL.
void checkListedUnicodePath(const uint8_t *head, const uint8_t *field, uint32_t size);
// The local record's CRC and sizes (session.recordSizes) are the listed ones,
// and the listed header carries no Unicode Path field the record lacks.
void checkListedSizes();
// The walk reached the end record: every listed record must have been met.
void checkAllListed();
// The end records or a ZIP64 record do not hold together: message 39.
[[noreturn]] void reportDamaged();
// A ZIP64 field (tag 0x0001) holds 8-byte values for a header's saturated
// (0xFFFFFFFF) fields only, in the order uncompressed size, compressed size,
// local header offset (a local header, which has none, passes an offset that
// is not saturated). Each saturated field takes the next value; false when
// the field is too short for the fields it must fill.
// offset: the header's offset field, low half first.
bool takeZip64Field(RecordSizes *sizes, uint32_t *offset, const uint8_t *field, uint32_t size);
