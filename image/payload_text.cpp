// PayloadText: the five zero-terminated strings the builder puts in front of
// the archive (default folder, a reserved string, start-up message, caption,
// information text), applied once at start-up.
//
// The block is untrusted file data going into fixed buffers, so the whole
// block is checked before anything is applied: too long a block, a string over
// its limit or fewer than five terminators is a damaged header, and start-up
// sees either all five strings or none.
#include "image/payload_text.h"

#include "engine/errors.h"
#include "engine/text.h"
#include "engine/session.h"
#include "engine/archive_file.h"
#include "image/sfx_config.h"

#define PAYLOAD_STRING_COUNT 5

PayloadText payloadText;

// Longest string, terminator excluded, that each destination can take; the
// reserved string only has to fit inside the block.
static const uint32_t payloadStringLimits[PAYLOAD_STRING_COUNT] = {
    SFX_PATH_CAPACITY - 1,          // default Unzip-to folder: 260
    PAYLOAD_TEXT_MAX,               // reserved
    PAYLOAD_STARTUP_MESSAGE_LIMIT,
    PAYLOAD_CAPTION_LIMIT,
    PAYLOAD_INFO_TEXT_LIMIT,
};

static void copyString(char *target, const char *source) {
    while ((*target++ = *source++) != 0) {
    }
}

// The three texts the user is shown are the bytes the builder was given on
// its command line, UTF-8 on the hosts it runs on; an older or foreign
// builder may have given them in the ANSI code page. Where texts are shown in
// UTF-8, a text that is valid UTF-8 (ASCII is) is shown as it is, any other
// is read as ANSI; where texts are shown in the ANSI code page, every text
// stays as it came.
static void copyShown(char *target, const char *source, uint32_t capacity) {
    copyString(target, source);
    if (platformShowsUtf8()) platformUtf8ToShown(target, target, capacity);
}

void readPayloadText() {
    if (sfxConfig.textBlockOffset == 0) return;
    uint32_t offset = sfxConfig.textBlockOffset;
    // An archive offset in front of the text block wraps to a huge length and
    // is refused with the too-long blocks.
    uint32_t length = sfxConfig.archiveOffset - offset;
    if (length > PAYLOAD_TEXT_MAX) reportHeaderCorrupt();

    if (session.spanned) promptForDisk(1, true);

    char block[PAYLOAD_TEXT_MAX];
    int32_t position = offset > 0x7FFFFFFFu ? -1 : platformSeek(session.archiveFile, (int32_t)offset, SFX_SEEK_SET);
    if (position < 0 || (uint32_t)position != offset) reportHeaderCorrupt();
    int32_t got = platformRead(session.archiveFile, block, length);
    if (got < 0 || (uint32_t)got != length) reportHeaderCorrupt();

    const char *strings[PAYLOAD_STRING_COUNT];
    uint32_t at = 0;
    for (int i = 0; i < PAYLOAD_STRING_COUNT; i++) {
        strings[i] = block + at;
        uint32_t end = at;
        while (end < length && block[end] != 0) end++;
        if (end == length || end - at > payloadStringLimits[i]) reportHeaderCorrupt();
        at = end + 1;
    }

    // The reserved string is read only when the record says it holds a
    // program to run; older builders may have left anything there.
    payloadText.runText = 0;
    if (sfxConfig.runFormat != 0 && strings[1][0] != 0) {
        if (textLength(strings[1]) >= PAYLOAD_RUN_TEXT_SIZE) reportHeaderCorrupt();
        payloadText.runText = (char *)platformAlloc(PAYLOAD_RUN_TEXT_SIZE);
        if (!payloadText.runText) reportHeaderCorrupt();
        copyString(payloadText.runText, strings[1]);
    }
    copyString(session.targetFolder, strings[0]);
    payloadText.startupMessage = 0;
    if (strings[2][0] != 0) {
        payloadText.startupMessage = (char *)platformAlloc(PAYLOAD_STARTUP_MESSAGE_SIZE);
        if (!payloadText.startupMessage) reportHeaderCorrupt();
        copyShown(payloadText.startupMessage, strings[2], PAYLOAD_STARTUP_MESSAGE_SIZE);
    }
    // Start-up allocates the caption and information buffers; a harness that
    // has no front end may leave them out.
    if (configHas(SFXOPT_CAPTION) && payloadText.caption)
        copyShown(payloadText.caption, strings[3], PAYLOAD_CAPTION_SIZE);
    if (payloadText.infoText) copyShown(payloadText.infoText, strings[4], PAYLOAD_INFO_TEXT_SIZE);
}
