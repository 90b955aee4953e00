// The text "Unzipping <name>" shared by the status line and the meter. The
// name in it is never cut.
#pragma once
#include <stdint.h>

#include "engine/session.h"

// Message 34 with the longest possible file name part of entryLabel, which
// in UTF-8 takes up to three bytes a character: the texts are never cut.
#define UI_STATUS_TEXT_SIZE (SFX_SHOWN_ANSI_CAPACITY + 32)

void formatUnzipping(char *buffer, uint32_t capacity);
