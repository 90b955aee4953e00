// The catalogues of translations/ as sfxbuild carries them, written into its
// sources at build time by cmake/embed_catalogues.cmake: the text of each
// LL.po, in the order of their codes, and of the template palvix.pot.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct BuiltinCatalogue {
    const char *code;   // the file's name without .po: de, pt_BR, ...
    const uint8_t *text;
    size_t size;
};

extern const BuiltinCatalogue builtinCatalogues[];
extern const size_t builtinCatalogueCount;
// palvix.pot: which texts of the stub a catalogue may translate.
extern const BuiltinCatalogue builtinTemplate;
