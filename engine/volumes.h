// Spanned archives: one volume file per removable disk, or volume files
// beside the program.
#pragma once
#include <stdint.h>

#include "platform/platform.h"
// Closes the archive file and opens volume diskNumber (1 = the first) in its
// place: asks for the disk of a disk set, or finds the volume file beside the
// program.
void promptForDisk(uint16_t diskNumber, bool exeExtension);
// Opens volume wanted (1 = the program itself) of a set beside the program,
// asking by its path until it is there whole.
FileHandle openBesideVolume(uint16_t wanted);
// The disk number in the label of the drive named by driveText ("A:"), or
// 0xFFFF when the label is missing or not a disk-set label.
uint16_t readDiskNumber(const char *driveText);
// The disk number a volume label names ("PKBACK#", then after the first
// space or '.' the first run of digits, modulo 65536), or 0xFFFF when it is
// not a disk-set label.
uint16_t diskNumberFromLabel(const char *label);
// Whether disk 1 of a set whose volumes are programs (or the program that
// starts a set of volumes beside it) ends at position, where
// the walk found no record: the builder pads that program with zeros to its
// file alignment, and a code signature appends its certificate table behind
// them; nothing else may follow the last record there.
bool firstDiskEndsAt(uint32_t position);
