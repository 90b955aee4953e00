// The checks the stub runs on its own file before it shows anything.
#pragma once
#include <stdint.h>

#include "platform/platform.h"
void checkImageCrc(uint32_t length, uint32_t expected, const char *signature);
uint32_t crcRegionStart(const uint8_t *fileStart);
// The end record at offset of file, which must be the file's last; its body
// (the 18 bytes behind the signature) is returned. Failure: message 39.
const uint8_t *checkEndRecord(FileHandle file, uint32_t offset, bool program);
bool checkEntryPoint();
// Where a code signature's certificate table lies in file, by the program's
// header (0: nowhere), and its size in size.
uint32_t certificateTable(FileHandle file, uint32_t *size);
bool checkComplete();
