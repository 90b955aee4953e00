// The byte source of all decoding. Entry data is read from the archive file in
// refills of at most 2048 bytes, decrypted once per refill, and handed out a
// byte at a time; in memory mode the preset block is the whole input. Never
// reads past the entry's compressed size, so the walk finds the next record
// where the data ends.
#include "engine/byte_source.h"

#include "engine/archive_file.h"
#include "engine/decrypt.h"
#include "engine/errors.h"
#include "engine/session.h"

int nextByte(uint16_t *byte) {
    int32_t left = session.inputLeft--;
    // A count at or below zero means the buffer is used up; asking again after
    // the end keeps answering 0 without touching the file.
    if (left <= 0 && fillInput() == 0) return 0;
    *byte = *session.inputPos++;
    return 8;
}

int32_t fillInput() {
    if (session.memoryMode || session.compressedLeft == 0) {
        session.inputLeft = 0;
        return 0;
    }
    uint32_t wanted = session.compressedLeft < SFX_INPUT_SIZE ? session.compressedLeft : SFX_INPUT_SIZE;
    int32_t got = archiveRead(session.inputBuffer, wanted);

    // Entry data may be split across volumes at any byte: the tail of one disk
    // and the head of the next arrive as separate refills.
    if (session.spanned && got >= 0 && (uint32_t)got < wanted) {
        promptForDisk((uint16_t)(session.volumeNumber + 1), session.volumesAreExe != 0);
        if (got == 0) got = archiveRead(session.inputBuffer, wanted);
    }
    if (got < 0 || (!session.spanned && (uint32_t)got != wanted)) readError(2);

    session.compressedLeft -= (uint32_t)got;
    session.inputPos = session.inputBuffer;
    if (session.passwordRequired) {
        uint8_t *p = session.inputBuffer;
        for (int32_t i = 0; i < got; i++) {
            uint8_t plain = (uint8_t)(p[i] ^ decryptByte());
            updateKeys(plain);
            p[i] = plain;
        }
    }
    // The first byte goes to the nextByte call that asked for the refill.
    session.inputLeft = got > 0 ? got - 1 : 0;
    return got;
}

void readExact(uint32_t count, void *buffer) {
    int32_t got = archiveRead(buffer, count);
    if (got < 0 || (uint32_t)got != count) readError(1);
    ((uint8_t *)buffer)[count] = 0;
}
