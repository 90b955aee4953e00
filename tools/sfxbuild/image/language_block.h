// The translations a finished file carries, as the block the stub reads at
// start-up (image/language_block.h): which catalogues the options choose,
// which Windows users each is for, each translation compressed, and the
// block laid out. Where the block goes in the file is the image's concern.
#pragma once
#include <string>
#include <vector>

#include "tools/sfxbuild/common/bytes.h"

// What the command line asked for.
struct LanguageChoice {
    std::vector<std::string> languages;   // --languages, split at the commas: codes, or "all"
    std::string one;                      // --language: one language for every user
    std::vector<std::string> files;       // --language-file, in order

    bool wanted() const { return !languages.empty() || !one.empty() || !files.empty(); }
};

// The codes of the catalogues sfxbuild carries, in their order.
std::vector<std::string> builtinLanguageCodes();

// The block, or nothing when the choice carries no translation (no option,
// or only English, which the stub has built in). Refuses an unknown code, a
// catalogue that cannot be read or is malformed, a translation whose
// conversions differ from the English's, two catalogues for one user, and a
// block that would not fit LANGUAGE_BLOCK_MAX; nothing is written by then.
Bytes buildLanguageBlock(const LanguageChoice &choice);
