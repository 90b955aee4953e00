// The message texts and the main dialog template, once decoded: looked up
// here, decoded by resource_unpack.h.
#pragma once
#include <stdint.h>
const char *messageText(int n);
// Takes over a decoded block of RESOURCE_KEPT_LENGTH bytes (freeing the one
// kept before) until freeResources.
void keepResourceBlock(uint8_t *block);
void freeResources();                 // releases the kept block at shutdown
