// The message texts and the dialog templates, once decoded: looked up here,
// decoded by resource_unpack.h (English) and translation.h (a translation).
#pragma once
#include <stdint.h>

const char *messageText(int n);
// The row's text, or english while no table is decoded yet (start-up's first
// steps, and the decoding of the table itself).
const char *messageTextOr(int n, const char *english);
// Bytes of the main template that messageText(MSG_MAIN_TEMPLATE) points at.
uint32_t mainTemplateLength();
// The translated password template and its length; 0 while English is shown
// (the English one is inflated afresh for each showing).
const uint8_t *translatedPasswordTemplate(uint32_t *length);
// Takes over a decoded block of RESOURCE_KEPT_LENGTH bytes (freeing the one
// kept before) until freeResources.
void keepResourceBlock(uint8_t *block);
// Takes over a translation that translation.cpp has checked whole (freeing
// the one kept before); its texts are shown from then on.
void keepTranslation(uint8_t *chosen, uint32_t length);
void freeResources();                 // releases what is kept at shutdown
