// The message texts and the main dialog template, as resource_unpack.cpp
// decoded them at start-up, kept until shutdown, and the translation that
// translation.cpp chose, which takes their place. Looks texts up and decodes
// nothing: every error report comes here for its text, the decoder's own too.
#include "image/resources.h"

#include "engine/session.h"
#include "image/language_block.h"
#include "image/resource_data.h"

static uint8_t *keptBlock;     // RESOURCE_KEPT_LENGTH bytes; inflateResources..freeResources
static uint8_t *translation;   // a checked translation (language_block.h), or 0 for English
static uint32_t translationLength;

void keepResourceBlock(uint8_t *block) {
    if (keptBlock) platformFree(keptBlock);
    keptBlock = block;
}

void keepTranslation(uint8_t *chosen, uint32_t length) {
    if (translation) platformFree(translation);
    translation = chosen;
    translationLength = length;
}

static uint32_t translationPiece(int n) { return ((const uint16_t *)translation)[n]; }

// Before inflateResources has run there is no table; an empty text is safer
// than an address computed from nothing. A translation holds every row, the
// main template among them.
const char *messageText(int n) {
    if (translation) {
        if (n == MESSAGE_OFFSET_COUNT - 1) n = TRANSLATION_MAIN_TEMPLATE;   // the template's row
        return (const char *)translation + translationPiece(n);
    }
    if (!keptBlock) return "";
    return (const char *)keptBlock + messageOffsets[n];
}

const char *messageTextOr(int n, const char *english) {
    const char *text = messageText(n);
    return *text ? text : english;
}

uint32_t mainTemplateLength() {
    if (!translation) return RESOURCE_MAIN_TEMPLATE_LENGTH;
    return translationPiece(TRANSLATION_PASSWORD_TEMPLATE) - translationPiece(TRANSLATION_MAIN_TEMPLATE);
}

const uint8_t *translatedPasswordTemplate(uint32_t *length) {
    if (!translation) return 0;
    *length = translationLength - translationPiece(TRANSLATION_PASSWORD_TEMPLATE);
    return translation + translationPiece(TRANSLATION_PASSWORD_TEMPLATE);
}

void freeResources() {
    keepResourceBlock(0);
    keepTranslation(0, 0);
}
