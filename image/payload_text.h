// PayloadText: the five strings the builder puts in front of the archive, and
// where start-up wants three of them. The image knows no window: the front
// end allocates these buffers and shows what readPayloadText put in them.
#pragma once

#define PAYLOAD_TEXT_MAX 1256                // the whole block, terminators included
#define PAYLOAD_CAPTION_SIZE 65              // 64 characters and the terminator
#define PAYLOAD_INFO_TEXT_SIZE 512
#define PAYLOAD_STARTUP_MESSAGE_SIZE 514
#define PAYLOAD_RUN_TEXT_SIZE 513            // installer mode: "PROGRAM" ARGUMENTS and the terminator

struct PayloadText {
    char *caption;          // 65 bytes; start-up allocates, readPayloadText fills (SFXOPT_CAPTION)
    char *infoText;         // 512 bytes; start-up allocates, readPayloadText fills
    char *startupMessage;   // 514 bytes or 0; readPayloadText allocates, start-up shows and frees
    char *runText;          // 513 bytes or 0 (no program to run); readPayloadText allocates, start-up
                            // splits it in place and runs it after the unzip; process
};

extern PayloadText payloadText;

void readPayloadText();
