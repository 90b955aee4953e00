// The translations a finished file may carry: written by the builder, read by
// the stub at start-up. A file format, shared by both sides.
//
// Where: directly in front of PayloadText, SfxConfig.languageBlockLength bytes
// long (0: the file carries none and the stub shows its built-in English). The
// block lies inside the region the image CRC covers.
//
// The block, little-endian:
//   uint16 entryCount, uint16 0
//   entryCount LanguageEntry records
//   the raw Deflate streams they point at
// Several entries may point at one stream (Chinese of Hong Kong and of Taiwan).
//
// A stream inflates to one translation of at most TRANSLATION_MAX bytes:
//   uint16 offsets[TRANSLATION_PIECE_COUNT], each from the translation's start
//   the TRANSLATION_TEXT_ROWS texts, UTF-8, each zero-terminated, in row order
//   the all-dialog-texts row (see below), UTF-8, zero-terminated
//   the main dialog template and the password dialog template (DLGTEMPLATE
//   with DS_SETFONT, UTF-16LE), each starting on a 4-byte boundary
// Every text row is there: a row the catalogue leaves untranslated holds the
// English, and rows that are words matched against the command line or a
// folder name (AUTO, NOAUTO, TEMP) always hold the English.
#pragma once
#include <stdint.h>

#include "image/resource_data.h"

#define LANGUAGE_BLOCK_MAX 65535u          // what languageBlockLength can say
#define TRANSLATION_MAX 16384u             // one inflated translation, at most
// The templates' most: what the stub copies them into.
#define TRANSLATION_MAIN_TEMPLATE_MAX 1024u
#define TRANSLATION_PASSWORD_TEMPLATE_MAX 600u

// A LANGID as Windows gives it (primary language in the low 10 bits, the
// sublanguage above them), or 0: this translation is for every user.
#define LANGUAGE_FOR_EVERY_USER 0

#pragma pack(push, 2)
struct LanguageEntry {
    uint16_t langid;
    uint16_t reserved;          // 0
    uint32_t streamOffset;      // from the start of the block
    uint32_t streamLength;      // bytes of raw Deflate
    uint32_t inflatedLength;    // bytes of the translation, at most TRANSLATION_MAX
};
#pragma pack(pop)
static_assert(sizeof(LanguageEntry) == 16, "LanguageEntry is a 16-byte file record");
#define LANGUAGE_BLOCK_HEADER_SIZE 4

// The pieces of a translation, in order: the text rows of the message table
// (MESSAGE_OFFSET_COUNT - 1 of them), then every text of both dialogs joined by
// line feeds (only read on the 95 family, to tell whether the dialogs can be
// shown whole in its code page), then the two templates.
#define TRANSLATION_TEXT_ROWS (MESSAGE_OFFSET_COUNT - 1)
#define TRANSLATION_DIALOG_TEXTS TRANSLATION_TEXT_ROWS
#define TRANSLATION_MAIN_TEMPLATE (TRANSLATION_TEXT_ROWS + 1)
#define TRANSLATION_PASSWORD_TEMPLATE (TRANSLATION_TEXT_ROWS + 2)
#define TRANSLATION_PIECE_COUNT (TRANSLATION_TEXT_ROWS + 3)
