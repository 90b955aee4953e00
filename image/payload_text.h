// PayloadText: the five strings the builder puts in front of the archive, and
// where start-up wants three of them. The image knows no window: the front
// end allocates these buffers and shows what readPayloadText put in them.
#pragma once

#define PAYLOAD_TEXT_MAX 1256                // the whole block, terminators included
#define PAYLOAD_CAPTION_LIMIT 64             // the longest texts the block may hold, in bytes
#define PAYLOAD_INFO_TEXT_LIMIT 511
#define PAYLOAD_STARTUP_MESSAGE_LIMIT 513
// The buffers hold a text as it is shown: where texts are shown in UTF-8, one
// given in the ANSI code page grows to at most three bytes a character.
#define PAYLOAD_SHOWN_SIZE(limit) (3 * (limit) + 1)
#define PAYLOAD_CAPTION_SIZE PAYLOAD_SHOWN_SIZE(PAYLOAD_CAPTION_LIMIT)
#define PAYLOAD_INFO_TEXT_SIZE PAYLOAD_SHOWN_SIZE(PAYLOAD_INFO_TEXT_LIMIT)
#define PAYLOAD_STARTUP_MESSAGE_SIZE PAYLOAD_SHOWN_SIZE(PAYLOAD_STARTUP_MESSAGE_LIMIT)
#define PAYLOAD_RUN_TEXT_SIZE 513            // installer mode: "PROGRAM" ARGUMENTS and the terminator

struct PayloadText {
    char *caption;          // PAYLOAD_CAPTION_SIZE bytes; start-up allocates, readPayloadText fills
                            // (SFXOPT_CAPTION)
    char *infoText;         // PAYLOAD_INFO_TEXT_SIZE bytes; start-up allocates, readPayloadText fills
    char *startupMessage;   // PAYLOAD_STARTUP_MESSAGE_SIZE bytes or 0; readPayloadText allocates,
                            // start-up shows and frees
    char *runText;          // 513 bytes or 0 (no program to run); readPayloadText allocates, start-up
                            // splits it in place and runs it after the unzip; process
};

extern PayloadText payloadText;

void readPayloadText();
