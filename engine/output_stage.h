// Output staging: decoded bytes leave from the sliding window, a window per
// write, with the CRC, the size limit, the progress count and the pump.
// Never decides where a file goes or whether it is kept.
#pragma once
#include <stdint.h>
void checkWrite(int32_t written, uint32_t wanted);
void writeWindow(uint32_t count);
uint32_t totalBlocks();     // SfxConfig's 64-bit total size in 2048-byte blocks
uint32_t meterPosition();   // bytesDone as a percentage of SfxConfig.totalSize
