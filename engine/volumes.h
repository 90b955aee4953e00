// Spanned archives: one volume file per removable disk, or volume files
// beside the program. Finds and opens a volume, asking the user where it is
// missing; never reads the archive nor touches the archive file in use
// (promptForDisk in archive_file.h switches to what these open).
#pragma once
#include <stdint.h>

#include "platform/platform.h"
// Opens the volume file of disk wanted (1 = the first) of a disk set, once
// the user has put that disk in the drive the program started from; sets
// session.volumeNumber to the disk's number.
FileHandle openDiskVolume(uint16_t wanted, bool exeExtension);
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
