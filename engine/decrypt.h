// Traditional ZIP encryption.
#pragma once
#include <stdint.h>

#define SFX_ENCRYPTION_HEADER_SIZE 12   // in front of every encrypted entry

void initKeys(const char *password);
void updateKeys(uint8_t plain);
uint8_t decryptByte();
int checkPassword(const uint8_t header[12]);
// The entry writer has made sure that compressedLeft holds the header.
bool readEncryptionHeader();
