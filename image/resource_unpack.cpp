// Decoding the compressed resource block: the message texts and the main
// dialog template, inflated once at start-up and handed to resources.cpp to
// keep until shutdown, and the password dialog template, inflated afresh
// whenever the password dialog is shown.
//
// Both inflations run the extraction engine's own Deflate decoder in memory
// mode: input from a block in memory, output appended at session.outputPos and
// never past session.outputLimit. The decoder's errors are reported with the
// message texts, so the texts are looked up in a file apart (resources.cpp)
// that decodes nothing.
#include "image/resource_unpack.h"

#include "engine/errors.h"
#include "engine/inflate.h"
#include "engine/session.h"
#include "image/messages.h"
#include "image/resource_data.h"
#include "image/resources.h"

uint32_t inflateIntoMemory(const uint8_t *stream, int32_t length, uint8_t *target, uint32_t capacity) {
    session.inputPos = stream;
    session.inputLeft = length;
    session.outputPos = target;
    session.outputLimit = target + capacity;
    session.outputFill = 0;
    session.memoryMode = 1;
    // The decoder's result is not looked at: for the kept block the guard
    // bytes are the test, the password template is checked by the dialog
    // manager, and a translation must fill exactly its length.
    inflateStream();
    uint32_t filled = (uint32_t)(session.outputPos - target);
    session.memoryMode = 0;
    session.outputFill = 0;
    session.inputPos = 0;
    session.inputLeft = 0;
    session.outputPos = 0;
    session.outputLimit = 0;
    return filled;
}

void inflateResourcesFrom(const uint8_t *stream, int32_t length) {
    uint8_t *block = (uint8_t *)platformAlloc(RESOURCE_KEPT_LENGTH);
    if (!block) reportHeaderCorrupt();
    block[RESOURCE_GUARD_OFFSET] = RESOURCE_GUARD_FIRST;
    block[RESOURCE_GUARD_OFFSET + 1] = RESOURCE_GUARD_SECOND;

    // The guard bytes are part of the target on purpose: a stream that runs
    // long overwrites them and is caught below, and nothing is ever written
    // beyond the block.
    inflateIntoMemory(stream, length, block, RESOURCE_KEPT_LENGTH);

    if (block[RESOURCE_GUARD_OFFSET] != RESOURCE_GUARD_FIRST ||
        block[RESOURCE_GUARD_OFFSET + 1] != RESOURCE_GUARD_SECOND) {
        platformFree(block);
        reportHeaderCorrupt();
    }
    // Only the texts change code page; the template holds UTF-16 and stays as is.
    platformOemToAnsi((char *)block, messageOffsets[MESSAGE_OFFSET_COUNT - 1]);

    // The block the decoder filled is the one kept: it is already zero-filled
    // and fixed, so a second allocation and copy would add nothing but a way
    // to fail.
    keepResourceBlock(block);
}

void inflateResources() { inflateResourcesFrom(ResourceBlock, ResourceBlockLength); }

uint8_t *inflatePasswordTemplate() {
    uint8_t *buffer = (uint8_t *)platformAlloc(PASSWORD_BUFFER_SIZE);
    if (!buffer) reportFatal(messageTextOr(MSG_NO_RESOURCE_MEMORY, SFX_NO_RESOURCE_MEMORY_TEXT));
    inflateIntoMemory(PasswordDialogBlock, PasswordDialogBlockLength, buffer, PASSWORD_BUFFER_SIZE);
    return buffer;
}
