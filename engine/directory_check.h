// What the archive lists is what the walk may extract: the central directory
// read once at start-up into a table of local header offsets and digests, and
// the walk's records held against it.
#pragma once
#include <stdint.h>

// Reads the directory that the end record at SfxConfig.endRecordOffset points
// to. Called by openArchive after checkEndRecord; without an end-record
// offset, or for a disk set, nothing is read and nothing is checked.
void readDirectory();
// The walk is about to hand the local record whose signature starts at
// position to the entry writer: refused unless the directory lists the next
// record there.
void checkListed(uint32_t position);
// Digests are CRC-32 registers, kept apart from the entry's own CRC: a record
// starts with digestStart of its CRC and two sizes (12 bytes, the same order
// in local and central headers), then takes in its name and every Unicode
// Path field whole (tag, length and data).
uint32_t digestStart(const uint8_t *crcAndSizes);
uint32_t digestBytes(uint32_t digest, const void *bytes, uint32_t count);
// The local record the walk has read up to its data (session.recordDigest) is
// refused, before anything of it is made, unless it repeats the directory's
// CRC, sizes, name and Unicode Path fields.
void checkListedDigest();
// The walk reached the end record: every listed record must have been met.
void checkAllListed();
