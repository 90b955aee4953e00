// The message texts and the main dialog template, as resource_unpack.cpp
// decoded them at start-up, kept until shutdown. Looks texts up and decodes
// nothing: every error report comes here for its text, the decoder's own too.
#include "image/resources.h"

#include "engine/session.h"
#include "image/resource_data.h"

static uint8_t *keptBlock;   // RESOURCE_KEPT_LENGTH bytes; inflateResources..freeResources

void keepResourceBlock(uint8_t *block) {
    if (keptBlock) platformFree(keptBlock);
    keptBlock = block;
}

// Before inflateResources has run there is no table; an empty text is safer
// than an address computed from nothing.
const char *messageText(int n) {
    if (!keptBlock) return "";
    return (const char *)keptBlock + messageOffsets[n];
}

void freeResources() { keepResourceBlock(0); }
