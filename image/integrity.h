// The checks the stub runs on its own file before it shows anything.
#pragma once
#include <stdint.h>
void checkImageCrc(uint32_t length, uint32_t expected, const char *signature);
uint32_t crcRegionStart(const uint8_t *fileStart);
void checkEndRecord();
bool checkEntryPoint();
bool checkComplete();
