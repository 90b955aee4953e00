// Reads of the archive file go through one read-ahead block. The walk reads
// each record in small pieces (a signature, a header, a name, an extra field,
// a descriptor, then the data in 2048-byte refills), and under Wine every read
// or seek of the file is a call through its whole file layer: taken from the
// block, the pieces of a few small entries cost one call between them.
//
// The block never reaches past what the file itself returned, so a volume's
// end still shows as a short read exactly where the caller asks past it, and
// nothing is read ahead from a disk not yet asked for. Whoever opens or closes
// the archive file forgets the block.
//
// Volumes beside the program may cut a record anywhere: there a read that
// meets a volume's end goes on in the next volume, up to the set's last one,
// so that every reader of the walk sees one stream.
#include "engine/archive_file.h"

#include "engine/entry_writer.h"
#include "engine/session.h"
#include "engine/volumes.h"
#include "image/sfx_config.h"
#include "platform/platform.h"

#define READ_AHEAD_SIZE 32768

static uint8_t readAhead[READ_AHEAD_SIZE];   // uninitialised: costs the stub's file nothing
static uint32_t readAheadFill;               // bytes the file gave at the last refill
static uint32_t readAheadPos;                // of those, the first not yet handed out

void archiveForget() {
    readAheadFill = 0;
    readAheadPos = 0;
}

int32_t archiveRead(void *buffer, uint32_t count) {
    uint8_t *to = (uint8_t *)buffer;
    uint32_t done = 0;
    while (done < count) {
        if (readAheadPos == readAheadFill) {
            archiveForget();
            // A read at least as big as the block gains nothing from it.
            uint32_t wanted = count - done;
            bool direct = wanted >= READ_AHEAD_SIZE;
            int32_t got = platformRead(session.archiveFile, direct ? to + done : readAhead,
                                       direct ? wanted : READ_AHEAD_SIZE);
            if (got < 0) return -1;
            if (direct) return (int32_t)(done + (uint32_t)got);
            if (got == 0) {
                if (session.spanned != SPANNED_BESIDE || session.volumeNumber >= sfxConfig.volumeCount) break;
                promptForDisk((uint16_t)(session.volumeNumber + 1), false);
                continue;
            }
            readAheadFill = (uint32_t)got;
        }
        uint32_t piece = readAheadFill - readAheadPos;
        if (piece > count - done) piece = count - done;
        __builtin_memcpy(to + done, readAhead + readAheadPos, piece);
        readAheadPos += piece;
        done += piece;
    }
    return (int32_t)done;
}

// The file itself stands where the block ends; a relative seek is moved back
// by what the block still holds.
int32_t archiveSeek(int32_t offset, int origin) {
    uint32_t unread = readAheadFill - readAheadPos;
    archiveForget();
    if (origin == SFX_SEEK_CUR) offset -= (int32_t)unread;
    return platformSeek(session.archiveFile, offset, origin);
}

void archiveSkip(uint16_t count) {
    if (count <= readAheadFill - readAheadPos)
        readAheadPos += count;
    else if (session.spanned == SPANNED_BESIDE)
        skipData(count);
    else
        archiveSeek(count, SFX_SEEK_CUR);
}

uint32_t archivePosition() {
    return (uint32_t)platformSeek(session.archiveFile, 0, SFX_SEEK_CUR) - (readAheadFill - readAheadPos);
}
