// Test and fuzzing hooks of the Linux side of the platform seam.
#pragma once
#include <stdint.h>

#include <string>

// platformOpenRead of exactly this path reads these bytes (data 0 stops it).
void posixServeFromMemory(const char *path, const uint8_t *data, uint32_t size);
// Created files swallow their writes, folders are always created, and no path
// exists but the served memory file: the engine runs without touching the disk.
void posixDiscardOutput(bool on);
// Only created files swallow their writes: an archive of many gigabytes is
// read from the disk without its output costing as much again.
void posixDiscardWrites(bool on);
// The bytes written to swallowing files since posixDiscardOutput last changed.
uint64_t posixDiscardedBytes();
// While freedBytes is not 0, every block freed has its bytes, as they were
// when it was freed, appended to it: tests see what freed memory still holds.
void posixRecordFrees(std::string *freedBytes);
// File names go through Latin-1, and a name it cannot hold is no name at all.
void posixLatin1Names(bool on);
// Names are in a double-byte code page (Shift-JIS): a trail byte 0x5C is part
// of its character, not a separator. Unmarked names are read in it too, as
// the OEM code page of such a system is its ANSI one.
void posixShiftJisNames(bool on);
// Unmarked names that are not UTF-8 are read in this code page (437 unless
// set; any that iconv knows as "CPN"); false, and no change, for one it does
// not know.
bool posixOemCodePage(unsigned codePage);
// The LANGID platformUserLanguage answers (0x0409 unless set).
void posixUserLanguage(uint16_t langid);
