#pragma once
#include <stdint.h>
void buildCrcTable();
void crc32Update(const uint8_t *bytes, uint32_t count);   // updates session.crc
