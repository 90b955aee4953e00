// Traditional ZIP encryption.
#pragma once
#include <stdint.h>
void initKeys(const char *password);
void updateKeys(uint8_t plain);
uint8_t decryptByte();
int checkPassword(const uint8_t header[12]);
bool readEncryptionHeader();
