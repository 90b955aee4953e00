// Traditional ZIP encryption.
#pragma once
#include <stdint.h>

#define SFX_ENCRYPTION_HEADER_SIZE 12   // in front of every encrypted entry

void initKeys(const char *password);
void updateKeys(uint8_t plain);
uint8_t decryptByte();
int checkPassword(const uint8_t header[12]);
// The local record has made sure that compressedLeft holds the header.
bool readEncryptionHeader();

// The password typed in the dialog: replaces the previous one, which is
// wiped before its block is freed. False when no block could be had; the
// previous password is gone then too.
bool setPassword(const char *typed, uint32_t length);
// Wipes and frees the password and the cipher keys derived from it.
void forgetPassword();
