// The ZIP CRC-32: the table built once at start-up and the running update of
// session.crc. Pure arithmetic: calls nothing and reads no file.
#pragma once
#include <stdint.h>
void buildCrcTable();
void crc32Update(const uint8_t *bytes, uint32_t count);   // updates session.crc
