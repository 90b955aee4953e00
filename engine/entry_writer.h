// One local record of the archive becomes a folder or a file.
#pragma once
#include <stdint.h>
void processEntry();
// Forward over an entry's data or descriptor: on a volume set across any
// number of volume changes.
void skipData(uint64_t count);
void composeOutputPath();
void createFolders();
bool confirmOverwrite();
void extractEntry();
void createOutput();
void finishEntry();
// After an unwind: removes the temporary of an entry that was to replace a
// file, leaving the file as it was.
void discardTemporary();
void setFileTime();
void checkWrite(int32_t written, uint32_t wanted);
void writeWindow(uint32_t count);
uint32_t totalBlocks();     // SfxConfig's 64-bit total size in 2048-byte blocks
uint32_t meterPosition();   // bytesDone as a percentage of SfxConfig.totalSize
