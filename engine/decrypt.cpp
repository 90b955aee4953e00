// The traditional ZIP cipher: three 32-bit keys stirred by every plain byte,
// a keystream byte drawn from the third. Each encrypted entry starts with a
// 12-byte header whose last plain byte must equal a byte the local header
// already carries (the CRC's high byte, or the time's when the sizes and CRC
// follow the data), which is all the password check there is. The password
// never stays in memory after it is forgotten, and is never shown or written.
#include "engine/decrypt.h"

#include "engine/archive_file.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/text.h"
#include "platform/platform.h"

void updateKeys(uint8_t plain) {
    uint32_t *keys = session.keys;
    keys[0] = session.crcTable[(keys[0] ^ plain) & 0xFF] ^ (keys[0] >> 8);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = session.crcTable[(keys[2] & 0xFF) ^ (keys[1] >> 24)] ^ (keys[2] >> 8);
}

uint8_t decryptByte() {
    uint32_t t = (session.keys[2] & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

void initKeys(const char *password) {
    session.keys[0] = 0x12345678u;
    session.keys[1] = 0x23456789u;
    session.keys[2] = 0x34567890u;
    for (const uint8_t *p = (const uint8_t *)password; *p; ++p) updateKeys(*p);
}

int checkPassword(const uint8_t header[12]) {
    initKeys(session.password);
    uint8_t last = 0;
    for (int i = 0; i < SFX_ENCRYPTION_HEADER_SIZE; ++i) {
        last = (uint8_t)(header[i] ^ decryptByte());
        updateKeys(last);
    }
    // Local header: time at offset 6, CRC-32 at offset 10 (little-endian).
    uint8_t check = session.hasDescriptor ? session.localHeader[7] : session.localHeader[13];
    return last == check ? 0 : -1;
}

bool setPassword(const char *typed, uint32_t length) {
    forgetPassword();
    char *block = (char *)platformAlloc(length + 1);
    if (!block) return false;
    for (uint32_t i = 0; i < length; ++i) block[i] = typed[i];
    session.password = block;
    return true;
}

// A freed block keeps its bytes until it is handed out again: anything that
// reads memory later could find the password there.
void forgetPassword() {
    if (session.password) {
        wipeBytes(session.password, textLength(session.password));
        platformFree(session.password);
        session.password = 0;
    }
    wipeBytes(session.keys, sizeof session.keys);
}

bool readEncryptionHeader() {
    if (!session.password) return false;
    uint8_t header[SFX_ENCRYPTION_HEADER_SIZE];
    if (archiveRead(header, SFX_ENCRYPTION_HEADER_SIZE) != SFX_ENCRYPTION_HEADER_SIZE) readError(14);
    session.compressedLeft -= SFX_ENCRYPTION_HEADER_SIZE;
    return checkPassword(header) == 0;
}
