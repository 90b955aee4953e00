// What the archive lists is what the walk may extract: the central directory
// read once at start-up into a table of local header offsets, and the walk's
// records held against it.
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
// The walk reached the end record: every listed record must have been met.
void checkAllListed();
