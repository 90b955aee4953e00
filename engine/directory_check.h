// What the archive lists is what the walk may extract: the central directory
// read once at start-up into a table of local header offsets and digests, and
// the walk's records held against it.
#pragma once
#include <stdint.h>

#include "engine/session.h"

// Reads the directory that the end record at SfxConfig.endRecordOffset points
// to, or the ZIP64 end record its locator points to. Called by openArchive
// after checkEndRecord; without an end-record offset, or for a disk or volume
// set, nothing is read and nothing is checked.
void readDirectory();
// The walk is about to hand the local record whose signature starts at
// position to the entry writer: refused unless the directory lists the next
// record there.
void checkListed(uint32_t position);
// Digests are CRC-32 registers, kept apart from the entry's own CRC: a record
// starts from 0xFFFFFFFF with its name, takes in every Unicode Path field whole
// (tag, length and data), and ends with its RecordSizes (ZIP64 values in
// place of saturated fields, so that a local header that saturates both sizes
// matches a central header that saturates only the one that needs it).
uint32_t digestBytes(uint32_t digest, const void *bytes, uint32_t count);
// A ZIP64 field (tag 0x0001) holds 8-byte values for a header's saturated
// (0xFFFFFFFF) fields only, in the order uncompressed size, compressed size,
// local header offset (a local header, which has none, passes an offset that
// is not saturated). Each saturated field takes the next value; false when
// the field is too short for the fields it must fill.
// The end records or a ZIP64 record do not hold together: message 39.
[[noreturn]] void reportDamaged();
// offset: the header's offset field, low half first.
bool takeZip64Field(RecordSizes *sizes, uint32_t *offset, const uint8_t *field, uint32_t size);
// The local record the walk has read up to its data (session.recordDigest) is
// refused, before anything of it is made, unless it repeats the directory's
// CRC, sizes, name and Unicode Path fields.
void checkListedDigest();
// The walk reached the end record: every listed record must have been met.
void checkAllListed();
