// One translation as the stub reads it (image/language_block.h): the rows of
// the message table, the dialogs' texts joined, and the two dialog templates,
// each taken from a catalogue where it translates them and left in English
// where it does not. Nothing here compresses or places anything.
#pragma once
#include <string>
#include <vector>

#include "tools/sfxbuild/common/bytes.h"
#include "tools/sfxbuild/common/po_catalogue.h"

// The kinds of the wvsprintf conversions of a text, in order: "s", "d",
// "lx", "%%" ... (flags, width and precision do not change which argument a
// conversion reads or how, so they are left out; a "*" does, and stays).
std::vector<std::string> formatConversions(const std::string &text);

// Refuses a catalogue one of whose translations has other conversions than
// its msgid: the stub formats with wvsprintf, which takes its arguments in
// the English's order and kind, so another would read the wrong one.
void checkConversions(const PoCatalogue &catalogue);

// The inflated translation: every row of the message table in row order,
// the all-dialog-texts row, and the main and password templates. The
// template catalogue (palvix.pot) says which texts may be translated: a row
// it does not hold stays English, as do the words the stub matches (AUTO,
// NOAUTO, TEMP). Refuses a translation over TRANSLATION_MAX, naming code.
Bytes buildTranslation(const PoCatalogue &catalogue, const PoCatalogue &templateCatalogue, const std::string &code);
