// One local record of the archive becomes a folder or a file.
#pragma once
#include <stdint.h>
void processEntry();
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
uint32_t meterPosition();   // bytesDone as a percentage of SfxConfig.totalSize
