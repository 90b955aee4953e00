// Output staging: decoded bytes are collected in the 2048-byte OutputBuffer and
// written, checksummed and counted one block at a time. In memory mode the same
// staging fills a memory target instead and writes nothing.
#include "engine/entry_writer.h"

#include "engine/crc32.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"

// A file whose builder recorded no total size has nothing to measure against:
// the meter stays empty rather than dividing by zero.
uint32_t meterPosition() {
    uint32_t total = sfxConfig.totalSize;
    if (total == 0) return 0;
    return (uint32_t)((uint64_t)session.bytesDone * 100u / total);
}

void flushOutput() {
    if (session.memoryMode) {
        session.outputFill = 0;
        return;
    }
    session.bytesDone += (uint32_t)session.outputFill;
    if (session.bytesDone >= session.progressMark + 65536u) {
        session.progressMark = session.bytesDone;
        if (session.meterVisible) meterSetPosition(meterPosition());
        meterRefresh();
    }
    crc32Update(session.outputBuffer, (uint32_t)session.outputFill);
    checkWrite(platformWrite(session.outputFile, session.outputBuffer, (uint32_t)session.outputFill));
    session.outputPos = session.outputBuffer;
    session.outputFill = 0;
}

void checkWrite(int32_t written) {
    if (written == -1 || written != session.outputFill) {
        platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_WRITE_ERROR),
                       session.entryLabel);
        reportFatal(session.messageBuffer);
    }
    // The only place the dialog gets to run during an extraction.
    if (pumpMessages()) abortRun();
}

void writeWindow(uint32_t count) {
    const uint8_t *from = session.window;
    while (count > 0) {
        uint32_t piece = SFX_OUTPUT_SIZE - (uint32_t)session.outputFill;
        if (piece > count) piece = count;
        uint32_t stored = piece;
        // A memory target is never written past its end, whatever the stream
        // holds; what does not fit is dropped (the caller's guard bytes or size
        // check tells it the block was damaged).
        if (session.memoryMode) {
            uint32_t room = session.outputLimit > session.outputPos
                                ? (uint32_t)(session.outputLimit - session.outputPos) : 0;
            if (stored > room) stored = room;
        }
        __builtin_memcpy(session.outputPos, from, stored);
        session.outputPos += stored;
        session.outputFill += (int32_t)piece;
        from += piece;
        count -= piece;
        if (session.outputFill == SFX_OUTPUT_SIZE) flushOutput();
    }
}
