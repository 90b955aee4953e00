// Where every decoded byte comes from: the archive file in 2048-byte refills,
// or in memory mode a block held in memory.
#pragma once
#include <stdint.h>
int nextByte(uint16_t *byte);   // 8 when a byte was delivered, 0 at the end of the data
int32_t fillInput();
void readExact(uint32_t count, void *buffer);   // buffer needs count + 1 bytes
