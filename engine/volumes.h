// Spanned archives: one volume file per removable disk.
#pragma once
#include <stdint.h>
void promptForDisk(uint16_t diskNumber, bool exeExtension);
// The disk number in the label of the drive named by driveText ("A:"), or
// 0xFFFF when the label is missing or not a disk-set label.
uint16_t readDiskNumber(const char *driveText);
// The disk number a volume label names ("PKBACK#", then after the first
// space or '.' the first run of digits, modulo 65536), or 0xFFFF when it is
// not a disk-set label.
uint16_t diskNumberFromLabel(const char *label);
