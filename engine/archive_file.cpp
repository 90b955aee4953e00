// The archive input: every read, seek and skip of the archive's bytes, and the
// change to the next disk or volume, go through here. It calls nothing above
// it (no record reading, no output) and never decides what a byte means: a
// skip is a count of bytes, counted across volume ends as the writer laid
// them out.
//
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

#include "engine/session.h"
#include "engine/volumes.h"
#include "image/integrity.h"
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

// Skips entry bytes that are not extracted. A relative seek takes at most 31
// bits, and both seams answer with the new position's 32 bits; so the skip
// goes in steps that each fit and is judged by the position the file really
// reached. A skip that could only end beyond 4 GiB, or a step that went
// astray, lands at the end of the file instead: the next signature read comes
// up short and the walk never moves backwards.
#define LARGEST_SEEK_STEP 0x7FFFFFFFu

static void skipForward(uint32_t count) {
    if (count == 0) return;
    uint32_t position = (uint32_t)archiveSeek(0, SFX_SEEK_CUR);
    bool fits = position != 0xFFFFFFFFu && count <= 0xFFFFFFFEu - position;
    while (fits && count > 0) {
        uint32_t step = count < LARGEST_SEEK_STEP ? count : LARGEST_SEEK_STEP;
        position += step;
        count -= step;
        fits = (uint32_t)archiveSeek((int32_t)step, SFX_SEEK_CUR) == position;
    }
    if (!fits) archiveSeek(0, SFX_SEEK_END);
}

// On a volume set the data may go on at the start of the next volume, any
// number of times; the bytes are counted across each change, so the walk
// meets the next record exactly where its writer put it and never looks for
// one in the data (where a stored archive would offer a whole set of
// records). The position is set, never moved to, so a volume of up to 4 GiB - 1
// keeps it in range.
void skipData(uint64_t count) {
    while (session.spanned && count > 0) {
        uint32_t position = archivePosition();
        uint32_t end = (uint32_t)archiveSeek(0, SFX_SEEK_END);
        uint32_t left = end > position ? end - position : 0;
        if (count <= left) {
            archiveSeek((int32_t)(position + (uint32_t)count), SFX_SEEK_SET);
            return;
        }
        count -= left;
        promptForDisk((uint16_t)(session.volumeNumber + 1), session.volumesAreExe != 0);
    }
    // Outside a set no skip can pass 4 GiB and end inside the file: such a
    // count goes as one that cannot fit either.
    if (count <= 0xFFFFu) archiveSkip((uint16_t)count);
    else skipForward(count >> 32 ? 0xFFFFFFFFu : (uint32_t)count);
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

// The archive file is closed before the question, so that a disk can leave the
// drive, and the read-ahead block forgets what it held of the last volume.
void promptForDisk(uint16_t wanted, bool exeExtension) {
    if (session.archiveFile) {
        platformClose(session.archiveFile);
        session.archiveFile = 0;
    }
    archiveForget();
    if (session.spanned == SPANNED_BESIDE) {
        session.archiveFile = openBesideVolume(wanted);
        session.volumeNumber = wanted;
        return;
    }
    session.archiveFile = openDiskVolume(wanted, exeExtension);
}

bool firstDiskEndsAt(uint32_t position) {
    if ((!session.volumesAreExe && session.spanned != SPANNED_BESIDE) || session.volumeNumber != 1) return false;
    // The scan stops at the file's end, which a read must not pass.
    uint32_t tableSize, end = certificateTable(session.archiveFile, &tableSize);
    uint32_t size = (uint32_t)archiveSeek(0, SFX_SEEK_END);
    if (end == 0 || end > size) end = size;
    if (position > end || archiveSeek((int32_t)position, SFX_SEEK_SET) != (int32_t)position) return false;
    for (; position < end; ++position) {
        uint8_t byte;
        if (archiveRead(&byte, 1) != 1 || byte != 0) return false;
    }
    return true;
}
