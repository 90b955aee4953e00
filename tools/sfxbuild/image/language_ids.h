// Which Windows users a catalogue is for: its gettext language code (de,
// pt_BR) as the LANGIDs the stub compares with the user's UI language. Only
// names and numbers: nothing here reads a catalogue.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// The code as catalogues write it: language in lower case, country in upper
// case, "_" between ("pt-br" gives "pt_BR"); "" when it is not of the form ll,
// lll, ll_CC or lll_CC.
std::string canonicalLanguageCode(const std::string &code);

// The LANGIDs of a canonical code, its own first; a code may stand for more
// than one (zh_TW is read in Hong Kong and Macao too). A plain language code
// gets the primary language alone (sublanguage 0, which no user has), so that
// every country's users reach it through the stub's primary-language match;
// where several languages share one primary id (Croatian, Serbian, Bosnian;
// Norwegian's two), a plain code gets its own full LANGID instead. Refuses
// a code Windows has no language id for, and an ll_CC of a known language
// whose country is not in the table.
std::vector<uint16_t> languageIdsFor(const std::string &code);

// The primary language of a LANGID: its low 10 bits.
inline uint16_t primaryLanguage(uint16_t langid) { return (uint16_t)(langid & 0x3FF); }
