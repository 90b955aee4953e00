// Spanned archives: one volume file per removable disk.
#pragma once
#include <stdint.h>
void promptForDisk(uint16_t diskNumber, bool exeExtension);
