// Choosing the translation a finished file carries (language_block.h) for
// the user's language, checking it whole, and handing it to resources.cpp.
#pragma once
#include <stdint.h>

#include "image/language_block.h"

// Which entry serves a user whose UI language is userLanguage: the same
// LANGID, else the same primary language (de-AT takes de), else an entry for
// every user; -1 for none, and English is shown.
int pickLanguage(const LanguageEntry *entries, uint32_t count, uint16_t userLanguage);

// Reads the file's translations, if it carries any, and keeps the one for
// this user; a block or translation that does not hold together is a damaged
// header. On a system that shows ANSI texts only, a translation that its code
// page cannot hold whole is left out, and English is shown.
void loadTranslation();
