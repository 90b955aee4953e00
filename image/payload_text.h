// PayloadText: the five strings the builder puts in front of the archive, and
// where start-up wants three of them. The image knows no window: the front
// end allocates these buffers and shows what readPayloadText put in them.
#pragma once

#define PAYLOAD_TEXT_MAX 1256                // the whole block, terminators included
#define PAYLOAD_CAPTION_SIZE 65              // 64 characters and the terminator
#define PAYLOAD_INFO_TEXT_SIZE 512
#define PAYLOAD_STARTUP_MESSAGE_SIZE 514

struct PayloadText {
    char *caption;          // 65 bytes; start-up allocates, readPayloadText fills (SFXOPT_CAPTION)
    char *infoText;         // 512 bytes; start-up allocates, readPayloadText fills
    char *startupMessage;   // 514 bytes or 0; readPayloadText allocates, start-up shows and frees
};

extern PayloadText payloadText;

void readPayloadText();
