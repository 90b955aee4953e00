// Output staging. Decoded bytes collect in the 32 KiB sliding window and reach
// the file straight from it, a whole window per write; the CRC, the progress
// count and the look at the message queue go with each write. Every system
// call of an extraction costs far more than checksumming or copying the bytes
// it carries, so the fewer and bigger the writes, the faster the run: an entry
// under 32 KiB leaves in one write, a bigger one in one per window.
//
// Progress counts whole 2048-byte blocks only: an entry adds its size rounded
// down to a block, and the rest (under 2048 bytes) goes out in the entry's last
// write, checksummed but not counted. Counted in blocks, not bytes, the meter
// stays in 32-bit arithmetic for payloads past 4 GiB.
// In memory mode the same calls fill a memory target instead and write nothing.
#include "engine/output_stage.h"

#include "engine/crc32.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"

uint32_t totalBlocks() { return sfxConfig.totalSizeHigh << 21 | sfxConfig.totalSize >> 11; }

// A file whose builder recorded no total size (or less than a block) has
// nothing to measure against: the meter stays empty rather than dividing by
// zero.
uint32_t meterPosition() {
    uint32_t total = totalBlocks();
    if (total == 0) return 0;
    return (uint32_t)((uint64_t)session.bytesDone * 100u / total);
}

// One write, of which the first `counted` bytes count as progress. An entry
// never grows past the size the archive lists for it, whatever its data
// holds: the run stops before the first byte too many reaches the disk.
static void writeOut(const uint8_t *from, uint32_t count, uint32_t counted) {
    if (count > session.outputLeft) reportRefusal(MSG_SIZE_DIFFERS, session.entryLabel);
    session.outputLeft -= count;
    session.bytesDone += counted / SFX_OUTPUT_SIZE;
    if (session.bytesDone >= session.progressMark + 65536u / SFX_OUTPUT_SIZE) {
        session.progressMark = session.bytesDone;
        if (session.meterVisible) meterSetPosition(meterPosition());
        // The meter names the file being written: it is told once a file,
        // at the file's first step, as under Wine each telling is a paint.
        if (session.meterNameDue) {
            session.meterNameDue = 0;
            meterRefresh();
        }
    }
    crc32Update(from, count);
    checkWrite(platformWrite(session.outputFile, from, count), count);
}

void checkWrite(int32_t written, uint32_t wanted) {
    if (written == -1 || (uint32_t)written != wanted) {
        platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_WRITE_ERROR),
                       session.entryLabel);
        reportFatal(session.messageBuffer);
    }
    // The only place the dialog gets to run during an extraction.
    if (pumpMessages()) abortRun();
}

void writeWindow(uint32_t count) {
    const uint8_t *from = session.window;
    if (session.memoryMode) {
        // A memory target is never written past its end, whatever the stream
        // holds; what does not fit is dropped (the caller's guard bytes or size
        // check tells it the block was damaged).
        uint32_t room = session.outputLimit > session.outputPos
                            ? (uint32_t)(session.outputLimit - session.outputPos) : 0;
        uint32_t stored = count < room ? count : room;
        __builtin_memcpy(session.outputPos, from, stored);
        session.outputPos += stored;
        return;
    }
    // The window is only handed over full, or partial at the end of a stream,
    // after which nothing follows: either way all of it leaves now, in one
    // write, and nothing is left staged for the entry's end.
    if (count > 0) writeOut(from, count, count & ~(uint32_t)(SFX_OUTPUT_SIZE - 1));
    session.outputPos = session.outputBuffer;
    session.outputFill = 0;
}
